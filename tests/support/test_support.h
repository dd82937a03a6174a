#pragma once

#include <QByteArray>
#include <QTemporaryDir>

namespace orvella::test {

// Points HOME at a fresh temporary directory for the lifetime of the object.
class TempHome {
public:
    TempHome() : m_old(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toUtf8()); }
    ~TempHome() { qputenv("HOME", m_old); }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
};

} // namespace orvella::test
