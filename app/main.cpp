// The program's start: the application object, the main window, the message loop.
// Closing the window ends the program.

#include "app/Application.h"
#include "app/MainUnit.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication qtApplication(argc, argv);
    app::TApplication Application;
    app::TMainForm MainForm(Application);
    MainForm.show();
    return qtApplication.exec();
}
