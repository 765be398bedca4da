// The program's start: the application object, the main window, the message loop.
// Closing the window ends the program.

#include "app/Accessibility.h"
#include "app/Application.h"
#include "app/MainUnit.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication qtApplication(argc, argv);
    // The desktop matches the window with its entry (and so its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QOVPCX_APP_ID));
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size));
    qtApplication.setWindowIcon(icon);
    app::InstallAccessibleFactory();

    app::TApplication Application;
    app::TMainForm MainForm(Application);
    // A closed window ends the program only once its conversions have put their results
    // in place.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&MainForm, &app::TMainForm::Finished, &qtApplication, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    MainForm.show();
    return qtApplication.exec();
}
