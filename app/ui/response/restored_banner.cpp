/*
 * Builds the bar over a response restored from history: an icon, a line with the time, an optional
 * note about a cut body and a close button. The constructor makes the widgets once and passes
 * clicks on the button to the caller's function; the bar does not hide itself. Afterwards the
 * owner fills the line with setTime, switches the note with setTruncated and calls refreshColours
 * when the theme changes.
 */
#include "ui/response/restored_banner.h"

#include "i18n/i18n.h"
#include "ui/common/translated.h"
#include "ui/controls/common.h"
#include "ui/panels/history_panel.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvella {

RestoredBanner::RestoredBanner(std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent), m_icon(new QLabel(this)), m_text(new ElidedLabel({}, this)),
      m_truncated(new QLabel(this)), m_close(new QToolButton(this)) {
    // Qt leaves a child widget's background unpainted unless this is on, and the tint set in
    // refreshColours would not show.
    setAutoFillBackground(true);
    m_text->setFont(sizedFont(12, 600));
    m_text->setTextFormat(Qt::PlainText);
    m_truncated->setObjectName(QStringLiteral("truncatedNote"));
    m_truncated->setFont(sizedFont(12));
    m_truncated->setTextFormat(Qt::PlainText);
    m_truncated->setWordWrap(true);
    // Hidden explicitly, or the note would appear together with the bar.
    m_truncated->hide();
    m_close->setAutoRaise(true);
    translated(this, [this] {
        m_truncated->setText(t("h.truncated"));
        m_close->setToolTip(t("c.close"));
        m_close->setAccessibleName(t("c.close"));
    });
    m_close->setIconSize(QSize(16, 16));
    // The function is called unchecked, so it must not be empty.
    connect(m_close, &QToolButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 6, 4);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_text);
    texts->addWidget(m_truncated);
    row->addLayout(texts, 1);
    row->addWidget(m_close, 0, Qt::AlignTop);
    refreshColours();
}

void RestoredBanner::setTime(const QDateTime& restoredAt) {
    m_text->setText(t("h.banner", {{QStringLiteral("date"), formatHistoryDate(restoredAt)}}));
}

void RestoredBanner::setTruncated(bool truncated) {
    m_truncated->setVisible(truncated);
}

QString RestoredBanner::text() const {
    return m_text->text();
}

// The pixmap and the icon are drawn in the colours and pixel ratio of this moment, so they do not
// follow a later theme by themselves.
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
