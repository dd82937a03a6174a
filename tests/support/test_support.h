#pragma once

#include "models/saved_request.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace orvella::test {

// Points HOME at a fresh temporary directory for the lifetime of the object. XDG_DATA_HOME is unset
// meanwhile, so that the data directory lies under that HOME whatever the caller's session sets.
class TempHome {
public:
    TempHome() : m_old(qgetenv("HOME")), m_oldDataHome(qgetenv("XDG_DATA_HOME")) {
        qputenv("HOME", m_dir.path().toUtf8());
        qunsetenv("XDG_DATA_HOME");
    }
    ~TempHome() {
        qputenv("HOME", m_old);
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_old;
    QByteArray m_oldDataHome;
    QTemporaryDir m_dir;
};

// The permission bits of a file or directory (0600, 0755, ...), or -1 when it cannot be read.
inline int fileMode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A header, parameter or form row.
inline KeyValue row(const QString& key, const QString& value, bool enabled = true) {
    return KeyValue{key, value, enabled};
}

// A new request of that method and URL in collection "c".
inline SavedRequest blankRequest(const QString& method, const QString& url) {
    SavedRequest r = SavedRequest::blank(QStringLiteral("c"), std::nullopt, QStringLiteral("r"));
    r.method = method;
    r.url = url;
    return r;
}

// The threads of this process, from /proc; -1 when it cannot be read.
inline int threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

} // namespace orvella::test
