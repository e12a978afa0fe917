#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarvik Studio Free");
    QApplication::setOrganizationName("Tarvik Studio");
    QWidget window;
    window.show();
    return app.exec();
}
