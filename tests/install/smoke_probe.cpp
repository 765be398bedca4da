// A probe that scripts/install-check.sh loads into an installed qovpcx with LD_PRELOAD,
// since the program takes no options: once the main window is on screen, it prints what
// the window shows, converts the first PCX file with "Convert To QOV" and closes the
// window, as a user would. A message box that opens meanwhile is printed and answered
// with its default button. The script compares the lines with the folder and looks for
// the converted file.

#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

void Print(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QWidget *ShownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("MainForm") && widget->isVisible() &&
            widget->windowHandle() && widget->windowHandle()->isExposed())
            return widget;
    return nullptr;
}

QString Entries(QListWidget *list)
{
    if (!list)
        return QStringLiteral("(no such list)");
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names.join(QLatin1Char(' '));
}

void UseWindow(QWidget *window)
{
    Print(QStringLiteral("window: ") + window->windowTitle());
    Print(QStringLiteral("desktop file name: ") + QGuiApplication::desktopFileName());
    QStringList sizes;
    for (const QSize &size : window->windowIcon().availableSizes())
        sizes << QString::number(size.width());
    Print(QStringLiteral("icon sizes: ") + sizes.join(QLatin1Char(' ')));

    auto *qov = window->findChild<QListWidget *>(QStringLiteral("FileListQOV"));
    auto *pcx = window->findChild<QListWidget *>(QStringLiteral("FileListPCX"));
    Print(QStringLiteral("FileListQOV: ") + Entries(qov));
    Print(QStringLiteral("FileListPCX: ") + Entries(pcx));

    // A box is modal: it is answered from a timer while the click waits for it.
    auto *answer = new QTimer(window);
    answer->setInterval(20);
    QObject::connect(answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            Print(QStringLiteral("box: ") + box->text());
            box->done(box->standardButton(box->defaultButton()));
        }
    });
    answer->start();
    auto *convert = window->findChild<QPushButton *>(QStringLiteral("BtnConvert"));
    if (pcx && pcx->count() > 0 && convert) {
        pcx->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        Print(QStringLiteral("convert: ") + pcx->item(0)->text());
        convert->click();
    }
    window->close();
}

void StartProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (QWidget *window = ShownMainWindow()) {
            timer->stop();
            UseWindow(window);
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
