#include "main.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <exception>

// The host: creates the application, then hands over to the App library, which builds and shows the
// main window when it is ready (until then no window exists). Closing the window quits the program;
// the library writes a pending settings save on the way out.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvella"));
    QApplication::setOrganizationName(QStringLiteral("Orvella"));
    QApplication::setDesktopFileName(QStringLiteral(ORVELLA_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/icon_48.png")));
    QApplication::setQuitOnLastWindowClosed(true);
    try {
        orvella::appMain();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Orvella"), QString::fromUtf8(e.what()));
        return 1;
    }
    return app.exec();
}
