/*
 * Keeps a short list of notices, each with a one-shot timer that dismisses it. Showing, expiry and
 * dismissal all go through dropTimer, so a notice leaves the list together with its timer, and
 * `changed` follows once the list is updated.
 */
#include "state/app_notice.h"

#include <QTimer>

namespace orvella {

QString noticeKindText(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::info:
        return QStringLiteral("NoticeKind.info");
    case NoticeKind::success:
        return QStringLiteral("NoticeKind.success");
    case NoticeKind::warning:
        return QStringLiteral("NoticeKind.warning");
    case NoticeKind::error:
        return QStringLiteral("NoticeKind.error");
    }
    return QStringLiteral("NoticeKind.info");
}

NoticeCenter::NoticeCenter(QObject* parent) : QObject(parent) {}

NoticeCenter::~NoticeCenter() = default;

NoticeCenter& NoticeCenter::instance() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static NoticeCenter* center = new NoticeCenter;
    return *center;
}

void NoticeCenter::dropTimer(int id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    // dismiss can run from this timer's own timeout signal, so the timer must outlive the call.
    it->second->deleteLater();
    m_timers.erase(it);
}

void NoticeCenter::show(const QString& message, NoticeKind kind) {
    if (message.trimmed().isEmpty())
        return;
    // A repeated notice is dropped here and added again at the end, with a new id and a full
    // lifetime.
    QList<Notice> next;
    next.reserve(m_notices.size() + 1);
    for (const Notice& notice : std::as_const(m_notices)) {
        if (notice.message == message && notice.kind == kind)
            dropTimer(notice.id);
        else
            next.append(notice);
    }
    const int id = m_nextId++;
    next.append(Notice{id, message, kind});

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_lifetime);
    connect(timer, &QTimer::timeout, this, [this, id] { dismiss(id); });
    m_timers[id] = timer;
    timer->start();

    // The oldest notices go first.
    while (next.size() > maxNotices) {
        dropTimer(next.first().id);
        next.removeFirst();
    }
    m_notices = next;
    emit changed();
}

// An id no longer listed changes nothing and emits nothing.
void NoticeCenter::dismiss(int id) {
    for (qsizetype i = 0; i < m_notices.size(); ++i) {
        if (m_notices[i].id != id)
            continue;
        dropTimer(id);
        m_notices.removeAt(i);
        emit changed();
        return;
    }
}

void showAppNotice(const QString& message, NoticeKind kind) {
    NoticeCenter::instance().show(message, kind);
}

} // namespace orvella
