/*
 * Turns the notice centre's list into cards stacked in the lower right corner of a layer that also
 * holds the page. Its change signal leads to syncCards, which drops cards whose notice is gone,
 * creates cards for new ids and lets placeColumn measure and position the stack. A card's close
 * button only asks the centre to dismiss the id; the card goes when syncCards no longer finds it
 * in the list. The layer has no layout of its own, so resizing places the content and the column
 * by hand.
 */
#include "ui/dialogs/app_notice_layer.h"

#include "i18n/i18n.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QAccessible>
#include <QChildEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace orvella {

namespace {

constexpr int edgeMargin = 16;
constexpr int cardSpacing = 8;
constexpr int accentBarWidth = 4;
constexpr int cardRadius = 8;

struct KindLook {
    const char* icon;
    QRgb accent;
};

KindLook lookOf(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::info:
        return {"info", 0xFF2563EB};
    case NoticeKind::success:
        return {"check_circle_outline", 0xFF1E9E55};
    case NoticeKind::warning:
        return {"warning_amber", 0xFFD97706};
    case NoticeKind::error:
        return {"error_outline", 0xFFDC2626};
    }
    return {"info", 0xFF2563EB};
}

} // namespace

NoticeCard::NoticeCard(const Notice& notice, NoticeCenter& center, QWidget* parent)
    : QFrame(parent), m_id(notice.id), m_kind(notice.kind) {
    const AppTheme& theme = currentAppTheme();
    const KindLook look = lookOf(notice.kind);
    const QColor accent = QColor::fromRgba(look.accent);

    auto* row = new QHBoxLayout(this);
    // paintEvent draws the accent bar over the card's left edge, so the left margin starts past
    // it: 4 + 10 = 14 pixels.
    row->setContentsMargins(accentBarWidth + 10, 10, 6, 10);
    row->setSpacing(10);

    auto* icon = new QLabel(this);
    icon->setPixmap(tintedPixmap(QString::fromLatin1(look.icon), 20, accent, devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* message = new QLabel(notice.message, this);
    // sizeHint looks the label up by this name.
    message->setObjectName(QStringLiteral("noticeMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(sizedFont(13));
    row->addWidget(message, 1);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("noticeClose"));
    close->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::muted));
    close->setIconSize(QSize(16, 16));
    close->setAccessibleName(t("c.close"));
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QToolButton::clicked, &center, [&center, id = m_id] { center.dismiss(id); });

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(withOpacity(Qt::black, theme.dark ? 0.55 : 0.22));
    setGraphicsEffect(shadow);

    setAccessibleName(notice.message);
    setAccessibleDescription(noticeKindText(notice.kind));
}

QSize NoticeCard::sizeHint() const {
    // As wide as the message needs on one line, up to the column's limit; as tall as the wrapped text.
    const auto* message = findChild<QLabel*>(QStringLiteral("noticeMessage"));
    const QMargins margins = layout()->contentsMargins();
    // 20 is the icon and 26 the room for the close button: 14 + 6 + 20 + 26 + 2 * 10 = 86. A
    // 200-pixel text then gives 86 + 202 = 288, while one of 400 is held at 380 and wraps.
    const int fixedParts = margins.left() + margins.right() + 20 + 26 + 2 * layout()->spacing();
    int textWidth = 0;
    for (const QString& line : message->text().split(u'\n'))
        textWidth = std::max(textWidth, message->fontMetrics().horizontalAdvance(line) + 2);
    const int width = std::min(maxWidth, fixedParts + textWidth);
    return QSize(width, layout()->heightForWidth(width));
}

void NoticeCard::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentAppTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
    painter.fillPath(card, theme.raisedSurface());
    // Clipping to the card gives the bar the same rounded corners.
    painter.setClipPath(card);
    painter.fillRect(QRect(0, 0, accentBarWidth, height()), QColor::fromRgba(lookOf(m_kind).accent));
}

AppNoticeLayer::AppNoticeLayer(NoticeCenter& center, QWidget* parent) : QWidget(parent), m_center(center) {
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("noticeColumn"));
    m_column->hide();
    connect(&m_center, &NoticeCenter::changed, this, &AppNoticeLayer::syncCards);
    // Notices that were raised before the layer existed get their cards here.
    syncCards();
}

AppNoticeLayer* AppNoticeLayer::of(const QWidget* widget) {
    // The search starts at the parent, so a layer is not its own answer.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* layer = qobject_cast<AppNoticeLayer*>(w))
            return layer;
    return nullptr;
}

void AppNoticeLayer::setContent(QWidget* content) {
    if (m_content == content)
        return;
    // Deleted later: the old content may be the sender of the signal that led here (a menu of the page).
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (!content)
        return;
    // setParent leaves a widget hidden, hence the show; lower puts the new content beneath the
    // column and overlays already open.
    content->setParent(this);
    content->setGeometry(rect());
    content->lower();
    content->show();
}

void AppNoticeLayer::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Anything added later, dialog overlays included, goes under the notices.
    if (event->added() && m_column && event->child() != m_column && event->child()->isWidgetType())
        m_column->raise();
}

void AppNoticeLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    placeColumn();
}

void AppNoticeLayer::syncCards() {
    const QList<Notice>& notices = m_center.notices();
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        const bool live = std::any_of(notices.begin(), notices.end(),
                                      [id = it->first](const Notice& n) { return n.id == id; });
        if (live) {
            ++it;
            continue;
        }
        // Hidden at once but deleted later, since the card's close button may still be emitting
        // the click that led here.
        it->second->hide();
        it->second->deleteLater();
        it = m_cards.erase(it);
    }
    for (const Notice& notice : notices) {
        // A card that already exists is kept, so a notice is announced to assistive technology
        // once, when its card is created.
        if (m_cards.count(notice.id))
            continue;
        auto* card = new NoticeCard(notice, m_center, m_column);
        card->show();
        m_cards[notice.id] = card;
        QAccessibleEvent alert(card, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    m_column->setVisible(!m_cards.empty());
    placeColumn();
}

void AppNoticeLayer::placeColumn() {
    if (m_cards.empty())
        return;
    // Cards in raising order (ids grow), newest at the bottom, each right-aligned.
    QList<QPair<NoticeCard*, QSize>> sized;
    // With heights 40 and 60 the column is 8 + 40 + 8 + 60 = 116 tall and the cards start at 8 and
    // 56, so the last one ends at the column's bottom edge. Widths of 380 and 200 put the second
    // card at x = 180.
    int columnWidth = 0, columnHeight = 0;
    for (const auto& [id, card] : m_cards) {
        const QSize size = card->sizeHint();
        sized.append({card, size});
        columnWidth = std::max(columnWidth, size.width());
        columnHeight += cardSpacing + size.height();
    }
    int y = 0;
    for (const auto& [card, size] : sized) {
        y += cardSpacing;
        card->setGeometry(columnWidth - size.width(), y, size.width(), size.height());
        y += size.height();
    }
    // Anchored at the lower right, so the stack grows upwards as cards are added.
    m_column->setGeometry(width() - edgeMargin - columnWidth, height() - edgeMargin - columnHeight,
                          columnWidth, columnHeight);
    m_column->raise();
}

} // namespace orvella
