#include "ui/panels/right_panel.h"

#include "i18n/i18n.h"
#include "services/codegen/code_highlight.h"
#include "services/codegen/code_snippets.h"
#include "services/http/request_service.h"
#include "services/platform/settings_service.h"
#include "state/app_notice.h"
#include "state/app_state.h"
#include "ui/common/app_icons.h"
#include "ui/common/common.h"
#include "ui/panels/history_panel.h"
#include "ui/common/mono_text.h"
#include "ui/common/run_format.h"
#include "ui/panels/names_toggle.h"
#include "ui/common/theme.h"
#include "ui/common/ui_guard.h"
#include "ui/panels/variables_view.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <optional>

namespace orvella {

namespace {

// Selectable, read-only monospace text at 12 pixels that wraps and scrolls vertically.
QPlainTextEdit* codeText(const QString& name, QWidget* parent) {
    auto* text = new QPlainTextEdit(parent);
    text->setObjectName(name);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setCursorWidth(0); // selectable, not editable: no caret
    text->setFrameShape(QFrame::NoFrame);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = monoTextStyle().font;
    font.setPixelSize(12);
    text->setFont(font);
    text->document()->setDocumentMargin(0);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    return text;
}

// Replaces the text, keeping the reader's scroll position.
void showRuns(QPlainTextEdit* text, const StyledRuns& runs) {
    const int scrolled = text->verticalScrollBar()->value();
    text->clear();
    QTextCursor cursor(text->document());
    cursor.beginEditBlock();
    for (const StyledRun& run : runs)
        cursor.insertText(run.text, charFormatOf(run.style));
    cursor.endEditBlock();
    text->verticalScrollBar()->setValue(scrolled);
}

void setTextColour(QPlainTextEdit* text, const QColor& colour) {
    QPalette p = text->palette();
    p.setColor(QPalette::Text, colour);
    text->setPalette(p);
}

QPushButton* copyButton(const QString& name, QWidget* parent) {
    auto* button =
        new QPushButton(themedIcon(QStringLiteral("content_copy"), ThemeColor::muted), t("c.copy"), parent);
    button->setObjectName(name);
    button->setProperty("kind", QStringLiteral("text"));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void copyWithNotice(const QString& text, const char* noticeKey) {
    QGuiApplication::clipboard()->setText(text);
    showAppNotice(t(noticeKey), NoticeKind::success);
}

// A preview: its empty state while no request is open, else its content.
class PreviewPages : public QStackedWidget {
public:
    PreviewPages(const QString& name, EmptyState* empty, QWidget* content, QWidget* parent)
        : QStackedWidget(parent), m_empty(empty), m_content(content) {
        setObjectName(name);
        addWidget(empty);
        addWidget(content);
    }
    void showContent(bool content) { setCurrentWidget(content ? m_content : m_empty); }

private:
    QWidget* m_empty;
    QWidget* m_content;
};

// The error Send gives for the active request's method, headers or body, checked with the values Send uses
// whatever the previews show: a request that Send refuses gets no code that would send something.
std::optional<QString> sendRefusal(const AppState& state) {
    const SavedRequest& request = *state.activeTab()->request();
    const VariableMap variables = state.resolvedVariables(request);
    try {
        checkSendable(state.withAuth(request, variables), variables);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    return std::nullopt;
}

// Shows the refusal in the error colour in place of the code, and keeps it from being copied.
void showRefusal(QPlainTextEdit* text, QPushButton* copy, const QString& refusal) {
    copy->setEnabled(false);
    setTextColour(text, currentAppTheme().scheme.error);
    if (text->toPlainText() != refusal)
        showRuns(text, {{refusal, {}}});
}

QVBoxLayout* contentColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    return column;
}

// What the cURL and code previews share: a header row ending in the copy button, the names toggle and the
// text, an empty state in their place when there is nothing to show, and a refresh on every change while
// shown (hidden, nothing is built: the previews follow every keystroke in the editors).
class PreviewView : public QWidget {
protected:
    struct Names {
        QString view;
        QString copy;
        const char* copied; // notice key
        QString text;
        QString pages;
    };

    PreviewView(AppState& state, const Names& names, EmptyState* empty, bool divided, QWidget* parent)
        : QWidget(parent), m_state(state) {
        setObjectName(names.view);
        auto* content = new QWidget(this);
        QVBoxLayout* column = contentColumn(content);
        m_header = new QHBoxLayout;
        m_copy = copyButton(names.copy, content);
        connect(m_copy, &QPushButton::clicked, this,
                guarded([this, copied = names.copied] { copyWithNotice(m_text->toPlainText(), copied); }));
        m_header->addWidget(m_copy);
        column->addLayout(m_header);
        if (divided)
            column->addWidget(divider(Qt::Horizontal, content));
        m_toggle = new NamesToggle(state, content);
        column->addWidget(m_toggle, 0, Qt::AlignLeft);
        m_text = codeText(names.text, content);
        column->addWidget(m_text, 1);

        m_pages = new PreviewPages(names.pages, empty, content, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_pages);
    }

    // Called at the end of the subclass's constructor, once refresh can run.
    void start() {
        connect(&m_state, &AppState::changed, this, guarded([this] { refreshIfShown(); }));
        refreshIfShown();
    }

    void refreshIfShown() {
        if (isVisible())
            refresh();
    }

    void showEvent(QShowEvent*) override {
        runGuarded([this] { refreshIfShown(); });
    }

    virtual void refresh() = 0;

    // The header row: what goes before the copy button is inserted in front of it.
    QHBoxLayout* header() const { return m_header; }
    QWidget* content() const { return m_text->parentWidget(); }

    AppState& m_state;
    PreviewPages* m_pages = nullptr;
    NamesToggle* m_toggle = nullptr;
    QPushButton* m_copy = nullptr;
    QPlainTextEdit* m_text = nullptr;

private:
    QHBoxLayout* m_header = nullptr;
};

// The cURL command of the active request.
class CurlView : public PreviewView {
public:
    CurlView(AppState& state, QWidget* parent)
        : PreviewView(state,
                      {QStringLiteral("curlView"), QStringLiteral("copyCurl"), "rp.curl_copied",
                       QStringLiteral("curlText"), QStringLiteral("curlPages")},
                      new EmptyState(QStringLiteral("terminal"), t("rp.no_curl"), t("rp.no_curl_msg")), false,
                      parent) {
        auto* title = new QLabel(t("rp.curl_title").toUpper(), content());
        title->setTextFormat(Qt::PlainText);
        title->setFont(textStyleFont(TextStyle::labelSmall));
        title->setProperty("role", QStringLiteral("muted"));
        header()->insertWidget(0, title, 1);
        start();
    }

private:
    void refresh() override {
        const QString command = m_state.curlPreview();
        m_pages->showContent(!command.isEmpty());
        m_toggle->refresh();
        if (command.isEmpty())
            return;
        if (const std::optional<QString> refusal = sendRefusal(m_state)) {
            showRefusal(m_text, m_copy, *refusal);
            return;
        }
        m_copy->setEnabled(true);
        setTextColour(m_text, currentAppTheme().scheme.onSurface);
        if (command != m_text->toPlainText())
            showRuns(m_text, {{command, {}}});
    }
};

// A code snippet of the active request in a chosen language (JavaScript at first; not stored).
class CodeView : public PreviewView {
public:
    CodeView(AppState& state, QWidget* parent)
        : PreviewView(state,
                      {QStringLiteral("codeView"), QStringLiteral("copySnippet"), "rp.example_copied",
                       QStringLiteral("snippetText"), QStringLiteral("codePages")},
                      new EmptyState(QStringLiteral("code"), t("rp.no_example"), t("rp.no_example_msg")), true,
                      parent) {
        m_languages = new QComboBox(content());
        m_languages->setObjectName(QStringLiteral("languageChoice"));
        m_languages->setFont(sizedFont(13));
        m_languages->setStyleSheet(QStringLiteral("QComboBox { border: none; padding: 2px 4px; }"));
        for (CodeLanguage language : codeLanguages())
            m_languages->addItem(codeLanguageLabel(language), static_cast<int>(language));
        connect(m_languages, &QComboBox::activated, this, guarded([this](int index) {
                    m_language = codeLanguages().value(index, CodeLanguage::javascript);
                    refreshIfShown();
                }));
        header()->insertWidget(0, m_languages);
        header()->insertStretch(1, 1);
        start();
    }

private:
    struct Shown {
        QString snippet;
        CodeLanguage language;
        const SyntaxPalette* palette;
        bool operator==(const Shown&) const = default;
    };

    void refresh() override {
        const RequestTabPtr& tab = m_state.activeTab();
        m_pages->showContent(tab != nullptr);
        m_toggle->refresh();
        m_languages->setCurrentIndex(static_cast<int>(codeLanguages().indexOf(m_language)));
        if (!tab)
            return;
        if (const std::optional<QString> refusal = sendRefusal(m_state)) {
            m_shown.reset();
            showRefusal(m_text, m_copy, *refusal);
            return;
        }
        m_copy->setEnabled(true);
        const SavedRequest& request = *tab->request();
        const VariableMap variables = m_state.variablesForDisplay(request);
        const SavedRequest prepared =
            m_state.withAuth(request, variables, m_state.settings().showVariableNames());
        const Shown shown{buildSnippet(m_language, prepared, variables), m_language,
                          &syntaxPaletteFor(m_state.themeId())};
        if (m_shown == shown)
            return;
        m_shown = shown;
        setTextColour(m_text, shown.palette->plain);
        showRuns(m_text, highlightCode(shown.snippet, shown.language, *shown.palette));
    }

    CodeLanguage m_language = CodeLanguage::javascript;
    std::optional<Shown> m_shown;
    QComboBox* m_languages = nullptr;
};

} // namespace

RightPanel::RightPanel(AppState& state, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("rightPanelTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setFixedHeight(36);
    for (const QString& title :
         {QStringLiteral("cURL"), t("rp.tab_code"), t("rp.tab_vars"), t("rp.tab_history")})
        m_tabs->addTab(title);
    column->addWidget(m_tabs);
    column->addWidget(divider(Qt::Horizontal, this));

    m_views = new QStackedWidget(this);
    m_views->addWidget(new CurlView(state, m_views));
    m_views->addWidget(new CodeView(state, m_views));
    m_views->addWidget(new VariablesView(state, m_views));
    m_views->addWidget(new HistoryView(state, m_views));
    column->addWidget(m_views, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_views, &QStackedWidget::setCurrentIndex);
}

QWidget* RightPanel::view(Tab tab) const {
    return m_views->widget(tab);
}

} // namespace orvella
