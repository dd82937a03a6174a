#include "main.h"
#include "db/database.h"
#include "i18n/i18n.h"
#include "i18n/languages.h"
#include "services/platform/command_line.h"
#include "services/platform/freed_memory.h"
#include "services/platform/local_path.h"
#include "services/platform/single_instance.h"
#include "services/platform/termination_signals.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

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

// Why this start ends without a window: on the terminal, and in a dialog where a user can see one.
void reportStartFailure(const QString& text) {
    print(stderr, QStringLiteral("orvella: ") + text + u'\n');
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Orvella"), text);
}

// Work still on the pool once the window has gone is a file being read or a document being built for
// an import that will never be shown, or an import that is writing: its transaction gets a moment to
// end. Then the process ends without the rest, which SQLite rolls back if it was still writing.
constexpr int workerGraceMs = 1000;

} // namespace

// The host: reads the command line, creates the application, makes sure it is the only one for its
// data directory (or hands its files to the one that is), then hands over to the App library, which
// builds and shows the main window. Closing the window, SIGTERM or SIGINT quit the program; the
// library writes a pending settings save on the way out.
int main(int argc, char* argv[]) {
    // File names are bytes: any that are not UTF-8 still name their files.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(orvella::decodeLocalPath(argv[i]));
    std::error_code noWorkingDirectory;
    const orvella::CommandLine commandLine = orvella::CommandLine::parse(
        arguments, orvella::decodeLocalPath(std::filesystem::current_path(noWorkingDirectory).native()));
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

    // Until the settings are read, the system's language.
    orvella::setCurrentLanguageCode(
        orvella::languageFor(orvella::resolveLanguageCode(std::nullopt, orvella::osLanguageCode())).code);
    const QString dataDirectory = orvella::AppDatabase::appDataDirectory();
    orvella::SingleInstance instance(dataDirectory);
    try {
        switch (instance.claim({commandLine.files, qgetenv("XDG_ACTIVATION_TOKEN")})) {
        case orvella::SingleInstance::Claim::handedOver:
            return 0;
        case orvella::SingleInstance::Claim::notResponding:
            reportStartFailure(orvella::t("ws.running_not_responding"));
            return 1;
        case orvella::SingleInstance::Claim::unreachable:
            reportStartFailure(
                orvella::t("ws.running_unreachable", {{QStringLiteral("path"), instance.socketDirectory()}}));
            return 1;
        case orvella::SingleInstance::Claim::primary:
            break;
        }
    } catch (const std::exception& e) {
        reportStartFailure(orvella::startFailureText(e));
        return 1;
    }
    orvella::quitOnTerminationSignals();
    try {
        if (!orvella::appMain(commandLine.files, &instance))
            return 0;
    } catch (const std::exception& e) {
        reportStartFailure(orvella::startFailureText(e));
        return 1;
    }
    const int status = app.exec();
    instance.stopListening();
    if (!QThreadPool::globalInstance()->waitForDone(workerGraceMs)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
