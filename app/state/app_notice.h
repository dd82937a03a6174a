#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>

class QTimer;

namespace orvella {

enum class NoticeKind { info, success, warning, error };

// Text form "NoticeKind.<name>".
QString noticeKindText(NoticeKind kind);

struct Notice {
    int id = 0;
    QString message;
    NoticeKind kind = NoticeKind::info;
};

// The live transient notices, oldest first. Each notice lives for a fixed time; an equal notice
// (same text and kind) replaces an older one, and at most `maxNotices` are kept.
class NoticeCenter : public QObject {
    Q_OBJECT
public:
    static constexpr int maxNotices = 5;
    static constexpr std::chrono::milliseconds defaultLifetime{5000};

    explicit NoticeCenter(QObject* parent = nullptr);
    ~NoticeCenter() override;

    // The process-wide centre behind showAppNotice, created on first use.
    static NoticeCenter& instance();

    void show(const QString& message, NoticeKind kind);
    void dismiss(int id);
    const QList<Notice>& notices() const { return m_notices; }

    std::chrono::milliseconds lifetime() const { return m_lifetime; }
    // Applies to notices raised afterwards.
    void setLifetime(std::chrono::milliseconds lifetime) { m_lifetime = lifetime; }

signals:
    void changed();

private:
    void dropTimer(int id);

    QList<Notice> m_notices;
    std::map<int, QTimer*> m_timers;
    int m_nextId = 0;
    std::chrono::milliseconds m_lifetime = defaultLifetime;
};

// Raises a notice on the process-wide centre; callable from any code on the UI thread.
void showAppNotice(const QString& message, NoticeKind kind);

} // namespace orvella
