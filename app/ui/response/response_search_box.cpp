/*
 * Offers a search field, a match counter and two step buttons, but does no searching itself.
 * Typing goes out as queryEdited, Enter and the buttons as stepRequested. The owner answers with
 * setMatches(), which updates the counter and the buttons but leaves the field's text alone.
 */
#include "ui/response/response_search_box.h"

#include "i18n/i18n.h"
#include "ui/common/translated.h"
#include "ui/controls/common.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace orvella {

ResponseSearchBox::ResponseSearchBox(QWidget* parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_counter(new QLabel(this)),
      m_previous(smallIconButton("r.prev_result", this)), m_next(smallIconButton("r.next_result", this)) {
    m_field->setFont(sizedFont(12.5));
    setFieldHeight(m_field, 30);
    m_field->setMinimumWidth(80);
    m_field->setMaximumWidth(240);
    m_field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Starts without a picture; refreshColours() supplies it at the end of the constructor.
    m_searchIcon = m_field->addAction(QIcon(), QLineEdit::LeadingPosition);
    translated(this, [this] {
        m_field->setPlaceholderText(t("p.search_response"));
        m_field->setAccessibleName(t("p.search_response"));
        m_searchIcon->setText(t("p.search_response"));
    });
    m_counter->setFont(sizedFont(12.5));
    m_counter->setTextFormat(Qt::PlainText);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_field, 1);
    row->addSpacing(4);
    row->addWidget(m_counter);
    row->addWidget(m_previous);
    row->addWidget(m_next);

    // textEdited fires for the user's typing only, so setting the text from code starts no search.
    connect(m_field, &QLineEdit::textEdited, this, &ResponseSearchBox::queryEdited);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        emit stepRequested(1);
        // After the rebuild the focus comes back, so Enter keeps walking through the matches.
        QTimer::singleShot(0, this, [this] { m_field->setFocus(Qt::OtherFocusReason); });
    });
    connect(m_previous, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { emit stepRequested(1); });
    refreshColours();
    // The empty query hides the counter, and the zero count disables both buttons.
    setMatches({}, 0, 0);
}

void ResponseSearchBox::setMatches(const QString& query, qsizetype count, qsizetype active) {
    m_counter->setVisible(!query.isEmpty());
    // `active` counts from zero: active 2 of 7 reads "3/7".
    m_counter->setText(count == 0 ? QStringLiteral("0") : QStringLiteral("%1/%2").arg(active + 1).arg(count));
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
}

void ResponseSearchBox::focusField() {
    m_field->setFocus(Qt::ShortcutFocusReason);
}

// The icons are tinted when made, so the owner has to call this again after a theme change.
void ResponseSearchBox::refreshColours() {
    const QColor muted = currentAppTheme().mutedText();
    m_searchIcon->setIcon(tintedIcon(QStringLiteral("search"), muted));
    QPalette palette = m_counter->palette();
    // QLabel draws its text in the WindowText colour.
    palette.setColor(QPalette::WindowText, muted);
    m_counter->setPalette(palette);
    m_previous->setIcon(tintedIcon(QStringLiteral("keyboard_arrow_up"), currentAppTheme().scheme.onSurface));
    m_next->setIcon(tintedIcon(QStringLiteral("keyboard_arrow_down"), currentAppTheme().scheme.onSurface));
}

} // namespace orvella
