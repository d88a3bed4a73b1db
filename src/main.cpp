#include "app/main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    MainWindow window;
    window.showMaximized();
    return QApplication::exec();
}
