#include "main.h"
#include "db/database.h"
#include "services/platform/command_line.h"
#include "services/platform/freed_memory.h"
#include "services/platform/single_instance.h"
#include "services/platform/termination_signals.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

QtMessageHandler toolkitHandler = nullptr;

// The toolkit ends the process with abort() when it finds no display; say so plainly and exit 1.
void reportNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (toolkitHandler)
            toolkitHandler(type, context, text);
        return;
    }
    std::fprintf(stderr,
                 "%s\norvella: cannot open a display; start Orvella in a graphical session "
                 "(DISPLAY or WAYLAND_DISPLAY set).\n",
                 qPrintable(text));
    std::fflush(stderr);
    std::_Exit(1);
}

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

// The host: reads the command line, creates the application, makes sure it is the only one for its
// data directory (or hands its files to the one that is), then hands over to the App library, which
// builds and shows the main window. Closing the window, SIGTERM or SIGINT quit the program; the
// library writes a pending settings save on the way out.
int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const orvella::CommandLine commandLine = orvella::CommandLine::parse(arguments, QDir::currentPath());
    switch (commandLine.action) {
    case orvella::CommandLine::Action::help:
        print(stdout, orvella::CommandLine::helpText());
        return 0;
    case orvella::CommandLine::Action::version:
        print(stdout, orvella::CommandLine::versionText());
        return 0;
    case orvella::CommandLine::Action::usageError:
        print(stderr, commandLine.usageErrorText());
        return 2;
    case orvella::CommandLine::Action::run:
        break;
    }

    orvella::holdSmallFreedMemory();
    toolkitHandler = qInstallMessageHandler(&reportNoDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    QApplication::setApplicationName(QStringLiteral("Orvella"));
    QApplication::setOrganizationName(QStringLiteral("Orvella"));
    QApplication::setDesktopFileName(QStringLiteral(ORVELLA_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/icon_48.png")));
    QApplication::setQuitOnLastWindowClosed(true);

    orvella::SingleInstance instance(orvella::AppDatabase::appDataDirectory());
    switch (instance.claim({commandLine.files, qgetenv("XDG_ACTIVATION_TOKEN")})) {
    case orvella::SingleInstance::Claim::handedOver:
        return 0;
    case orvella::SingleInstance::Claim::unavailable:
        qWarning("No private runtime directory: this start does not check for a running Orvella");
        break;
    case orvella::SingleInstance::Claim::primary:
        break;
    }
    orvella::quitOnTerminationSignals();
    try {
        if (!orvella::appMain(commandLine.files, &instance))
            return 0;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Orvella"), QString::fromUtf8(e.what()));
        return 1;
    }
    return app.exec();
}
