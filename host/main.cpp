#include "main.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvella"));
    QApplication::setOrganizationName(QStringLiteral("Orvella"));
    QApplication::setDesktopFileName(QStringLiteral("orvella"));
    QApplication::setQuitOnLastWindowClosed(true);
    try {
        orvella::appMain();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Orvella"), QString::fromUtf8(e.what()));
        return 1;
    }
    return app.exec();
}
