// qt_floor: the least a Qt Widgets program does to show a window of the program's
// kind, two lists and a few buttons; bench/window_map.py times its window's mapping
// against the program's.
#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(new QListWidget);
    layout->addWidget(new QListWidget);
    for (const char *text : {"Show", "Convert", "Delete"})
        layout->addWidget(new QPushButton(QString::fromLatin1(text)));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
