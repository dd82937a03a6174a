/*
 * Builds a one-line bar for a response restored from history, with an icon, the time and a close
 * button. The constructor sets up the widgets and passes clicks to the caller's function, which
 * has to remove the bar itself. The owner supplies the time through setTime and calls
 * refreshColours after a theme change.
 */
#include "ui/restored_banner.h"

#include "i18n/i18n.h"
#include "ui/app_icons.h"
#include "ui/common.h"
#include "ui/history_panel.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace orvella {

RestoredBanner::RestoredBanner(std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent), m_icon(new QLabel(this)), m_text(new ElidedLabel({}, this)),
      m_close(new QToolButton(this)) {
    // Needed for the tinted Window colour from refreshColours to be painted.
    setAutoFillBackground(true);
    m_text->setFont(sizedFont(12, 600));
    m_text->setTextFormat(Qt::PlainText);
    m_close->setAutoRaise(true);
    m_close->setToolTip(t("c.close"));
    m_close->setIconSize(QSize(16, 16));
    // Called without a check, so the function must not be empty.
    connect(m_close, &QToolButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 6, 4);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    row->addWidget(m_close);
    refreshColours();
}

void RestoredBanner::setTime(const QDateTime& restoredAt) {
    m_text->setText(t("h.banner", {{QStringLiteral("date"), formatHistoryDate(restoredAt)}}));
}

QString RestoredBanner::text() const {
    return m_text->text();
}

// The icons are rendered in fixed colours here, so a palette change alone would leave them in the
// old ones.
void RestoredBanner::refreshColours() {
    const QColor primary = currentAppTheme().scheme.primary;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, withOpacity(primary, 0.12));
    palette.setColor(QPalette::WindowText, primary);
    setPalette(palette);
    m_icon->setPixmap(tintedPixmap(QStringLiteral("history"), 15, primary, devicePixelRatioF()));
    m_close->setIcon(tintedIcon(QStringLiteral("close"), currentAppTheme().mutedText()));
}

} // namespace orvella
