/*
 * Suggests variable names while the caret stands in an unfinished "{{" reference, and provides the
 * single-line input that uses them. A text or caret change schedules a refresh, which reads the
 * text before the caret, matches the open reference, looks up names, and shows or hides a popup
 * list. Key presses reach the completer through an event filter, ahead of the field, so they can
 * move the selection or insert a name. An empty suggestion list means closed, and the insertion
 * position belongs to the refresh that found it.
 */
#include "ui/request/variable_field.h"

#include "state/app_state.h"
#include "ui/text/single_line.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QListWidget>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace orvella {

namespace {

constexpr int popupGap = 2;
constexpr int popupMaxHeight = 220;
constexpr int popupRowHeight = 28;
constexpr int popupMinWidth = 120;
constexpr int popupMaxWidth = 260;
// 14-pixel icon, 8-pixel gap, 20 pixels of row padding and 8 more.
constexpr int popupChrome = 50;

QFont suggestionFont() {
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    return font;
}

// The characters a partial name in an open reference may have, as openTokenPattern reads them.
bool isNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'.' || c == u'-' || c == u' ';
}

// The text before the caret that decides whether an open reference ends there: widened until it
// starts on the line's start or holds the "{{" any such reference would begin with.
QString referenceContext(const std::function<QString(int)>& textBeforeCaret) {
    // A non-name character at index 1 or later settles the matter, as both characters of a "{{"
    // ending there would be in view. At index 0 its partner might be cut off, so the limit grows
    // from 128 to 512 and on until fewer characters come back than were asked for.
    for (int limit = 128;; limit *= 4) {
        QString before = textBeforeCaret(limit);
        qsizetype stop = before.size() - 1;
        while (stop >= 0 && isNameCharacter(before.at(stop)))
            --stop;
        if (before.size() < limit || stop >= 1)
            return before;
    }
}

QString reference(const QString& name) {
    return QStringLiteral("{{") + name + QStringLiteral("}}");
}

} // namespace

const QRegularExpression& openTokenPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{([A-Za-z0-9_.\\- ]*+)$"));
    return pattern;
}

// partialName must already be lower case, as just the variable's name is lowered here. Without an
// active tab, collectionId stays empty and only global variables pass.
QStringList variableCandidates(const AppState& state, const QString& partialName) {
    std::optional<QString> collectionId;
    if (const auto& tab = state.activeTab())
        collectionId = tab->request()->collectionId;
    QStringList names;
    QSet<QString> seen;
    for (const Variable& variable : state.variables()) {
        const bool inScope = !variable.collectionId || variable.collectionId == collectionId;
        if (!inScope || seen.contains(variable.name))
            continue;
        seen.insert(variable.name);
        if (variable.name.toLower().startsWith(partialName))
            names.append(variable.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

VariableCompleter::VariableCompleter(QWidget* field, AppState& state, Access access,
                                     std::function<void(const QString&)> onChanged)
    : QObject(field), m_field(field), m_state(state), m_access(std::move(access)),
      m_onChanged(std::move(onChanged)) {
    field->installEventFilter(this);
}

// The popup is a child of the window, not of the completer, so it has to be deleted here; the
// QPointer is null if the window deleted it first.
VariableCompleter::~VariableCompleter() {
    delete m_popup;
}

bool VariableCompleter::isOpen() const {
    return m_popup && !m_suggestions.isEmpty();
}

void VariableCompleter::scheduleRefresh() {
    // One edit can change both text and caret; the flag folds those signals into a single refresh.
    // It is cleared before refresh runs, so a change made meanwhile can schedule the next one.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refresh();
    });
}

void VariableCompleter::refresh() {
    if (!m_field->isVisible() || !m_field->hasFocus())
        return hide();
    const int caret = m_access.caret();
    const QString before = referenceContext(m_access.textBeforeCaret);
    const QRegularExpressionMatch match = openTokenPattern().match(before);
    if (!match.hasMatch())
        return hide();
    const QStringList names = variableCandidates(m_state, match.captured(1).trimmed().toLower());
    if (names.isEmpty())
        return hide();
    // Turns the match's place in the excerpt into a position in the whole text, just past the
    // "{{". With the caret at 106 and the excerpt "a {{ho", the match starts at 2, giving 106 - 6
    // + 2 + 2 = 104.
    m_insertionStart = caret - int(before.size()) + int(match.capturedStart()) + 2;
    m_suggestions = names;
    m_current = 0;
    show();
}

void VariableCompleter::show() {
    if (!m_popup) {
        auto* popup = new QListWidget(m_field->window());
        popup->setObjectName(QStringLiteral("variableSuggestions"));
        // Focus must stay in the field: a click that moved it here would send the field a
        // FocusOut, which hides the popup before the name is picked.
        popup->setFocusPolicy(Qt::NoFocus);
        popup->setFont(suggestionFont());
        popup->setIconSize(QSize(14, 14));
        popup->setUniformItemSizes(true);
        popup->setFrameShape(QFrame::StyledPanel);
        connect(popup, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString()); });
        m_popup = popup;
    }
    // The popup outlives theme switches: its colours are those of the theme in force when it shows.
    const AppTheme& theme = currentAppTheme();
    const QString css =
        QStringLiteral("QListWidget { background: %1; border: 1px solid %2; }"
                       "QListWidget::item { padding: 0 10px; height: %3px; }"
                       "QListWidget::item:selected { background: %4; color: %5; }")
            .arg(cssColor(theme.raisedSurface()), cssColor(theme.divider))
            .arg(popupRowHeight)
            .arg(cssColor(withOpacity(theme.scheme.primary, 0.3)), cssColor(theme.scheme.onSurface));
    if (m_popup->styleSheet() != css)
        m_popup->setStyleSheet(css);
    rebuildPopup();
}

void VariableCompleter::rebuildPopup() {
    const QIcon icon = themedIcon(QStringLiteral("settings"), ThemeColor::primary);
    m_popup->clear();
    for (const QString& name : m_suggestions) {
        auto* item = new QListWidgetItem(icon, reference(name), m_popup);
        item->setData(Qt::UserRole, name);
    }
    m_popup->setCurrentRow(m_current);
    // Two pixels cover the top and bottom border: three names need 3 * 28 + 2 = 86, while eight
    // would need 226 and are cut to 220.
    const int height = std::min(int(m_suggestions.size()) * popupRowHeight + 2, popupMaxHeight);
    const QPoint anchor =
        m_access.popupAnchor ? m_access.popupAnchor() : QPoint(0, m_field->height() + popupGap);
    const QPoint topLeft = m_field->mapTo(m_field->window(), anchor);
    m_popup->setGeometry(QRect(topLeft, QSize(measureMenuWidth(), height)));
    m_popup->show();
    m_popup->raise();
}

int VariableCompleter::measureMenuWidth() const {
    const QFontMetricsF metrics(suggestionFont());
    qreal widest = 0;
    for (const QString& name : m_suggestions)
        widest = std::max(widest, metrics.horizontalAdvance(reference(name)));
    // A 60.2-pixel reference becomes 61 + 50 = 111 and is raised to 120; one of 230 pixels becomes
    // 280 and is cut to 260.
    return std::clamp(int(std::ceil(widest)) + popupChrome, popupMinWidth, popupMaxWidth);
}

// Deletion is deferred because pick can be running inside the popup's own itemClicked signal.
// Clearing m_popup right away makes the next show build a new list.
void VariableCompleter::hide() {
    m_suggestions.clear();
    if (m_popup)
        m_popup->deleteLater();
    m_popup = nullptr;
}

// Replaces the text from the insertion position to the caret with the name and "}}", swallowing a
// "}}" that already follows. For "a {{ho}} b" with insertion at 4 and the caret at 6, picking
// "host" gives "a {{host}} b" with the caret at 10. The name may refer into m_suggestions, which
// hide clears, so it must not be read after that call.
void VariableCompleter::pick(const QString& name) {
    const QString text = m_access.text();
    const int caret = std::clamp(m_access.caret(), 0, int(text.size()));
    const QString before = text.left(std::min(m_insertionStart, caret));
    QString after = text.mid(caret);
    if (after.startsWith(QStringLiteral("}}")))
        after.remove(0, 2);
    const QString inserted = name + QStringLiteral("}}");
    const QString result = before + inserted + after;
    m_access.setTextAndCaret(result, int(before.size() + inserted.size()));
    hide();
    // Reported by hand: setText on a line edit emits no textEdited, and the text area mutes its
    // own report while the accessor writes.
    if (m_onChanged)
        m_onChanged(result);
}

bool VariableCompleter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field)
        return false;
    switch (event->type()) {
    case QEvent::FocusOut:
    case QEvent::Hide:
        hide();
        return false;
    case QEvent::KeyPress:
        break;
    default:
        return false;
    }
    if (!isOpen())
        return false;
    const int count = int(m_suggestions.size());
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Down:
        m_current = (m_current + 1) % count;
        rebuildPopup();
        return true;
    case Qt::Key_Up:
        // Adding count keeps the remainder from going negative: from row 0 of 3, (0 + 3 - 1) % 3 =
        // 2.
        m_current = (m_current + count - 1) % count;
        rebuildPopup();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pick(m_suggestions.at(m_current));
        return true;
    case Qt::Key_Escape:
        hide();
        return true;
    default:
        return false;
    }
}

VariableField::VariableField(AppState& state, const QString& text,
                             std::function<void(const QString&)> onChanged, QWidget* parent)
    : QLineEdit(parent) {
    holdWholeText(this);
    setText(text);
    VariableCompleter::Access access{
        .text = [this] { return this->text(); },
        .caret = [this] { return cursorPosition(); },
        .textBeforeCaret = [this](int limit) { return this->text().left(cursorPosition()).right(limit); },
        .setTextAndCaret =
            [this](const QString& value, int caret) {
                setText(value);
                setCursorPosition(caret);
            },
    };
    keepSingleLine(this);
    m_completer = new VariableCompleter(this, state, std::move(access), onChanged);
    // textEdited fires for typing but not for setText, so a value pushed by the owner is not
    // reported back as an edit.
    connect(this, &QLineEdit::textEdited, this, [onChanged](const QString& value) {
        if (onChanged)
            onChanged(value);
    });
    connect(this, &QLineEdit::textChanged, m_completer, &VariableCompleter::scheduleRefresh);
    connect(this, &QLineEdit::cursorPositionChanged, m_completer, &VariableCompleter::scheduleRefresh);
    // The completer eats Enter while its popup is open, so this only fires for a plain submit.
    connect(this, &QLineEdit::returnPressed, this, [this] { emit submitted(this->text()); });
}

void VariableField::setExternalText(const QString& text) {
    if (hasFocus() || this->text() == text)
        return;
    setText(text);
    setCursorPosition(int(text.size()));
}

void VariableField::setMasked(bool masked) {
    setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // U+2022, the bullet the masked fields show for each character.
    setStyleSheet(masked ? QStringLiteral("QLineEdit { lineedit-password-character: 8226; }") : QString());
}

} // namespace orvella
