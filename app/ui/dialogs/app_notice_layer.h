#pragma once

#include "state/app_notice.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <map>

namespace orvella {

// One notice: kind icon, message and a close button on a raised card with an accent bar.
class NoticeCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int maxWidth = 380;

    NoticeCard(const Notice& notice, NoticeCenter& center, QWidget* parent = nullptr);
    int noticeId() const { return m_id; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id;
    NoticeKind m_kind;
};

// Shows its content filling the whole area and the live notices in the lower right corner above
// everything else: widgets added to the layer later (dialog overlays) stay below the notices.
class AppNoticeLayer : public QWidget {
    Q_OBJECT
public:
    explicit AppNoticeLayer(NoticeCenter& center = NoticeCenter::instance(), QWidget* parent = nullptr);

    // Replaces the current content, which is deleted once control returns to the event loop.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // The layer that holds `widget`, if any.
    static AppNoticeLayer* of(const QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void syncCards();
    void placeColumn();

    NoticeCenter& m_center;
    QPointer<QWidget> m_content;
    QWidget* m_column = nullptr;
    std::map<int, NoticeCard*> m_cards;
};

} // namespace orvella
