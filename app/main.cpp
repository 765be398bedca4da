// The program's start: the application object, the main window, the message loop.
// Closing the window ends the program.

#include "app/Accessibility.h"
#include "app/Application.h"
#include "app/Listing.h"
#include "app/MainUnit.h"
#include "app/Paths.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

int main(int argc, char *argv[])
{
    // The window opens on the current folder: read on another core while Qt starts.
    app::FolderReadAhead readAhead(app::NormalizePath(app::GetCurrentDir()),
                                   app::TMainForm::ListMasks());
    QApplication qtApplication(argc, argv);
    // The desktop matches the window with its entry (and so its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QOVPCX_APP_ID));
    // Read by Qt's own PNG reader: left to detect the format, a reader loads every image
    // format plug-in to ask it, which cost the start a sixth of its time.
    QIcon icon;
    for (int size : {48, 128, 256}) {
        QImageReader reader(QStringLiteral(":/icons/%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    qtApplication.setWindowIcon(icon);
    app::InstallAccessibleFactory();

    app::TApplication Application;
    app::TMainForm MainForm(Application, nullptr, &readAhead);
    // A closed window ends the program only once its conversions have put their results
    // in place.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&MainForm, &app::TMainForm::Finished, &qtApplication, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    MainForm.show();
    return qtApplication.exec();
}
