#pragma once

#include <QString>
#include <QStringList>

namespace orvella {

// What the program's arguments ask for. Read before anything else starts, so that --help and
// --version touch neither the display nor the data.
struct CommandLine {
    enum class Action { run, help, version, usageError };

    Action action = Action::run;
    // Files to import, made absolute: a running instance may have another working directory.
    QStringList files;
    // The option that was not understood (usageError only).
    QString unknownOption;

    // `arguments` without the program name. The toolkit's own options (-platform, -style, ...) are
    // let through for it to read.
    static CommandLine parse(const QStringList& arguments, const QString& workingDirectory);

    static QString helpText();
    static QString versionText();
    // The short text for a usage error: what was wrong and the usage line.
    QString usageErrorText() const;
};

} // namespace orvella
