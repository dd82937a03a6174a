/*
 * Edits a request's raw body, either as text in a CodeEditor or as a read-out in a FoldableText,
 * with a toolbar for language, formatting and mode. The request object holds the body and the
 * language; user actions write there, call onChanged, and then refresh() brings the widgets in
 * line. refresh() compares a key of mode, request id, language and theme with that of the current
 * view: a different key replaces the view, an equal one only updates its content. At most one view
 * is current, held in m_view, and its class tells which mode it serves.
 */
#include "ui/request/raw_body_editor.h"

#include "i18n/i18n.h"
#include "services/text/body_formatter.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/controls/mode_toggle.h"
#include "ui/panels/variable_menus.h"
#include "ui/request/code_editor.h"
#include "ui/text/foldable_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvella {

namespace {

// The content type that Format reads the body as; none for languages it cannot reformat.
QString formatContentTypeOf(const QString& language) {
    if (language == QStringLiteral("json"))
        return QStringLiteral("application/json");
    if (language == QStringLiteral("html"))
        return QStringLiteral("text/html");
    if (language == QStringLiteral("xml"))
        return QStringLiteral("application/xml");
    // The empty result does double duty: refresh() hides the Format button on it, and format()
    // returns early.
    return {};
}

} // namespace

// The combo box is filled in this order and refresh() uses a position in this list as the combo
// index, so both must keep the same order.
const QStringList& RawBodyEditor::languages() {
    static const QStringList names{QStringLiteral("json"), QStringLiteral("html"), QStringLiteral("xml"),
                                   QStringLiteral("text"), QStringLiteral("javascript")};
    return names;
}

RawBodyEditor::RawBodyEditor(AppState& state, SavedRequestPtr request, std::function<void()> onChanged,
                             QWidget* parent)
    : QWidget(parent), m_state(state), m_request(std::move(request)), m_onChanged(std::move(onChanged)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    m_language = new QComboBox(toolbar);
    m_language->setObjectName(QStringLiteral("rawLanguage"));
    m_language->setCursor(Qt::PointingHandCursor);
    m_language->setFont(sizedFont(12));
    m_language->setStyleSheet(QStringLiteral("QComboBox { border: none; padding: 2px 6px; }"));
    m_language->addItems(languages());
    // The activated signal comes from user choices only, so the setCurrentIndex() in refresh()
    // does not loop back into chooseLanguage().
    connect(m_language, &QComboBox::activated, this,
            guarded([this](int index) { chooseLanguage(m_language->itemText(index)); }));
    row->addWidget(m_language);

    m_format = new QToolButton(toolbar);
    m_format->setObjectName(QStringLiteral("formatBody"));
    translated(m_format, [this] { m_format->setText(t("c.format")); });
    m_format->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_format->setAutoRaise(true);
    m_format->setIconSize(QSize(16, 16));
    m_format->setFont(sizedFont(12, 500));
    m_format->setCursor(Qt::PointingHandCursor);
    connect(m_format, &QToolButton::clicked, this, guarded([this] { format(); }));
    row->addWidget(m_format);
    row->addStretch();

    // The toggle's value is true for edit, the opposite of m_pretty, so it is negated here and
    // again in refresh().
    m_mode = new ModeToggle("c.edit", "c.pretty", guarded([this](bool edit) { setPretty(!edit); }), toolbar);
    m_mode->setObjectName(QStringLiteral("rawMode"));
    row->addWidget(m_mode);
    layout->addWidget(toolbar);

    layout->addWidget(divider(Qt::Horizontal, this));

    m_bodyArea = new QVBoxLayout;
    m_bodyArea->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_bodyArea, 1);

    m_format->setIcon(themedIcon(QStringLiteral("format_align_left"), ThemeColor::onSurface));
    connect(&m_state, &AppState::changed, this, guarded([this] { refresh(); }));
    refresh();
}

// The cast gives null both when there is no view and when the other kind is showing, which lets
// refresh() and rebuildView() branch on it.
CodeEditor* RawBodyEditor::codeEditor() const {
    return qobject_cast<CodeEditor*>(m_view);
}

FoldableText* RawBodyEditor::prettyView() const {
    return qobject_cast<FoldableText*>(m_view);
}

void RawBodyEditor::refresh() {
    const QString& language = m_request->rawLanguage;
    // A language outside the list (from an imported file) shows as no choice and is kept.
    m_language->setCurrentIndex(int(languages().indexOf(language)));
    m_format->setVisible(!formatContentTypeOf(language).isEmpty());
    m_mode->setValue(!m_pretty);

    const ViewKey key{
        .pretty = m_pretty, .requestId = m_request->id, .language = language, .theme = m_state.themeId()};
    // With no key stored, as on the first refresh or after setRequest(), the comparison is unequal
    // and a view gets built.
    if (key != m_viewKey)
        rebuildView(key);
    else if (CodeEditor* editor = codeEditor())
        editor->setText(m_request->rawBody);
    else if (FoldableText* view = prettyView())
        view->setContent(packedBody(), language);
}

// Packs the body only when it has changed, judged by buffer address and length instead of
// comparing the text. This relies on Qt's implicit sharing: the copy in m_packedFrom keeps the old
// buffer alive, so its address cannot be reused, and editing rawBody detaches it to a new buffer.
// Equal text in another buffer is merely packed again.
const PackedText& RawBodyEditor::packedBody() {
    const QString& body = m_request->rawBody;
    if (body.constData() != m_packedFrom.constData() || body.size() != m_packedFrom.size()) {
        m_packedFrom = body;
        m_packedBody = PackedText(body);
    }
    return m_packedBody;
}

void RawBodyEditor::setRequest(SavedRequestPtr request) {
    m_request = std::move(request);
    m_pretty = false;
    if (m_view) {
        // Nothing of the previous request's view (caret, focus) carries over.
        m_bodyArea->removeWidget(m_view);
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
        // Without the reset, a request with an equal key would count as already shown and the area
        // would stay empty, since m_view is null.
        m_viewKey.reset();
    }
    refresh();
}

// Replaces the current view with one for the key. Focus and caret are read first, because hiding
// the old view takes its focus away.
void RawBodyEditor::rebuildView(const ViewKey& key) {
    // A theme change may come while the user is in the editor: the new view takes over the focus.
    const QWidget* focused = QApplication::focusWidget();
    // The focus may sit in a widget inside the view, so descendants count too.
    const bool hadFocus = m_view && focused && (focused == m_view || m_view->isAncestorOf(focused));
    // The value -1 means there was no editor, as when coming from the pretty view; the new
    // editor's caret is then not moved.
    const qsizetype caret = codeEditor() ? codeEditor()->caretPosition() : -1;
    if (m_view) {
        m_bodyArea->removeWidget(m_view);
        m_view->hide();
        // Deletion waits for the event loop, so the old view may still be on the call stack when
        // it is replaced.
        m_view->deleteLater();
    }
    if (key.pretty) {
        auto* view = new FoldableText(FoldableText::Presentation::foldable, this);
        translated(view->view(), [view] { view->view()->setAccessibleName(t("w.tab_body")); });
        view->setSyntaxPalette(syntaxPaletteFor(key.theme));
        view->setContent(packedBody(), key.language);
        offerSetVariable(view, m_state);
        m_view = view;
    } else {
        m_view =
            new CodeEditor(m_state, m_request->rawBody, key.language, guarded([this](const QString& text) {
                               // Typing writes to the request at once, so a later refresh() hands
                               // the editor back the text it already shows.
                               m_request->rawBody = text;
                               if (m_onChanged)
                                   m_onChanged();
                           }),
                           this);
    }
    m_viewKey = key;
    m_bodyArea->addWidget(m_view);
    if (hadFocus) {
        m_view->setFocus();
        // The caret is capped at the text's end: position 120 in a body now 80 characters long
        // becomes 80.
        if (CodeEditor* editor = codeEditor(); editor && caret >= 0)
            editor->moveCaret(std::min(caret, editor->text().size()));
    }
}

void RawBodyEditor::setPretty(bool pretty) {
    // Also makes it harmless if the toggle reports the value refresh() has just given it.
    if (pretty == m_pretty)
        return;
    m_pretty = pretty;
    refresh();
}

void RawBodyEditor::chooseLanguage(const QString& language) {
    if (language == m_request->rawLanguage)
        return;
    // The language is part of the view key, so the refresh() below builds a new view with the new
    // syntax.
    m_request->rawLanguage = language;
    if (m_onChanged)
        m_onChanged();
    refresh();
}

void RawBodyEditor::format() {
    const QString contentType = formatContentTypeOf(m_request->rawLanguage);
    if (contentType.isEmpty())
        return;
    // If formatBody throws, the assignment is not reached: the body stays as it was and onChanged
    // is not called.
    m_request->rawBody = formatBody(m_request->rawBody, contentType);
    if (m_onChanged)
        m_onChanged();
    // Formatting leaves the key alone, so the existing view stays and receives the new text, in
    // either mode.
    refresh();
}

} // namespace orvella
