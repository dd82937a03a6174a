/*
 * Turns the program's arguments into one CommandLine: what to do, which files to import, or which
 * option was not understood. parse walks the arguments once, left to right, and asks toolkitOption
 * about a dashed argument that is not one of the program's own, so that the toolkit's options pass
 * through with their values. Of the texts, only the usage error needs a parsed result, for the
 * option it names.
 */
#include "services/platform/command_line.h"

#include "app_info.h"

#include <QDir>

namespace orvella {

namespace {

const QString usageLine = QStringLiteral("Usage: orvella [--help] [--version] [file...]\n");

// The toolkit's options that take a value, and those that stand alone.
const QStringList toolkitValueOptions = {
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),    QStringLiteral("display"),
    QStringLiteral("geometry"),        QStringLiteral("style"),
    QStringLiteral("stylesheet"),      QStringLiteral("session"),
    QStringLiteral("qmljsdebugger"),
};
const QStringList toolkitFlagOptions = {QStringLiteral("reverse"), QStringLiteral("nograb"),
                                        QStringLiteral("dograb"), QStringLiteral("sync"),
                                        QStringLiteral("widgetcount")};

// The toolkit reads its options with one dash or two, and a value also after "=".
enum class ToolkitOption { none, flag, withValue, withInlineValue };

// Looks the name up without its dashes and, where there is a "=", without what follows it:
// "-style=fusion" is withInlineValue, "--style" is withValue. A flag given a value, as in
// "-sync=1", is none and ends as a usage error.
ToolkitOption toolkitOption(const QString& argument) {
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    if (equals >= 0)
        return toolkitValueOptions.contains(name.left(equals)) ? ToolkitOption::withInlineValue
                                                               : ToolkitOption::none;
    if (toolkitValueOptions.contains(name))
        return ToolkitOption::withValue;
    return toolkitFlagOptions.contains(name) ? ToolkitOption::flag : ToolkitOption::none;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments, const QString& workingDirectory) {
    CommandLine result;
    const QDir base(workingDirectory);
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(u'-')) {
            // An empty argument names no file. The others resolve against workingDirectory:
            // "../a.json" from /data/in becomes /data/a.json.
            if (!argument.isEmpty())
                result.files.append(QDir::cleanPath(base.absoluteFilePath(argument)));
            continue;
        }
        // After a bare "--" a file name may start with a dash.
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // The first of --help and --version wins, as soon as it is seen.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.action = Action::help;
            return result;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            result.action = Action::version;
            return result;
        }
        switch (toolkitOption(argument)) {
        case ToolkitOption::withValue:
            // The value is the next argument and must not be taken for a file: "-platform xcb
            // a.json" keeps only a.json. An option in last place without its value just ends the
            // loop.
            ++i;
            continue;
        case ToolkitOption::flag:
        case ToolkitOption::withInlineValue:
            continue;
        case ToolkitOption::none:
            break;
        }
        // Reached only for a dashed argument that nothing above knows, a lone "-" included. Files
        // collected so far are dropped, so an error does not come with a partial list.
        result.action = Action::usageError;
        result.unknownOption = argument;
        result.files.clear();
        return result;
    }
    return result;
}

QString CommandLine::helpText() {
    return usageLine +
           QStringLiteral("Compose, send and organise HTTP API requests.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n"
                          "\n"
                          "Files (JSON, YAML or .orvella exports) are imported as a drop on the window\n"
                          "would import them. When Orvella already runs with the same data directory,\n"
                          "its window comes to the front and imports them instead.\n");
}

QString CommandLine::versionText() {
    return QStringLiteral("Orvella %1\n").arg(AppInfo::appVersion());
}

QString CommandLine::usageErrorText() const {
    return QStringLiteral("orvella: unknown option '%1'\n").arg(unknownOption) + usageLine;
}

} // namespace orvella
