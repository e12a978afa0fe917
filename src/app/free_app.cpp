// The desktop program: one main window on the Qt event loop.
#include <QApplication>

#include "ui/free_window.h"

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik Studio Free"));
    QApplication::setOrganizationName(QStringLiteral("Tarvik Studio"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    tarvik::ui::FreeMainWindow window;
    window.show();
    return app.exec();
}
