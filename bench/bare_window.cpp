// A bare Qt main window of Oravine's design size and nothing else: scripts/bench
// reads the program's start-up time and idle memory against this one's.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(636, 363); // the main window's design size
    window.show();
    return application.exec();
}
