#include "ui/panels/right_panel.h"

#include "i18n/i18n.h"
#include "services/codegen/code_highlight.h"
#include "services/codegen/code_snippets.h"
#include "services/http/request_service.h"
#include "services/http/when_finished.h"
#include "services/platform/settings_service.h"
#include "state/app_notice.h"
#include "state/app_state.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/panels/history_panel.h"
#include "ui/panels/names_toggle.h"
#include "ui/panels/variables_view.h"
#include "ui/text/mono_text.h"
#include "ui/text/run_format.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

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
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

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

// A preview shows at most this many characters, then an ellipsis; Copy still takes the whole text.
// Laying out more would stall the window for a request with a body of megabytes.
// Space on each side of a tab's name, as the style sheet gives it for each fit.
constexpr int wideTabPadding = 12;
constexpr int narrowTabPadding = 4;
constexpr int iconTabPadding = 10;

constexpr qsizetype shownLimit = 100'000;
// A line shows at most this many characters, then an ellipsis: a wrapped line is laid out whole, and a
// body on one line would otherwise take all of the characters shown.
constexpr qsizetype shownLineLimit = 10'000;
// Requests up to this size have their previews built at once; larger ones after a pause in the
// changes and on a worker, so that typing never waits for them.
constexpr qsizetype immediateLimit = 64 * 1024;
constexpr int pauseMs = 150;

// How much text a preview goes through for the request: a long URL, or headers and fields by the
// thousand, take as long to build as a long body.
qsizetype previewSize(const SavedRequest& request) {
    // Each row costs more than its characters: it is resolved, merged and quoted on its own.
    constexpr qsizetype perRow = 32;
    qsizetype size = request.url.size() + request.rawBody.size();
    for (const QList<KeyValue>* rows : {&request.params, &request.headers, &request.formBody})
        for (const KeyValue& row : *rows)
            size += row.key.size() + row.value.size() + perRow;
    return size;
}

// Replaces the text, keeping the reader's scroll position.
void showRuns(QPlainTextEdit* text, const StyledRuns& runs) {
    const int scrolled = text->verticalScrollBar()->value();
    text->clear();
    QTextCursor cursor(text->document());
    cursor.beginEditBlock();
    qsizetype room = shownLimit;
    qsizetype lineRoom = shownLineLimit;
    bool skippingLine = false; // the rest of a line that was cut
    for (const StyledRun& run : runs) {
        const QTextCharFormat format = charFormatOf(run.style);
        QStringView rest = run.text;
        while (!rest.isEmpty() && room > 0) {
            const qsizetype lineEnd = rest.indexOf(u'\n');
            if (skippingLine) {
                if (lineEnd < 0)
                    break;
                rest = rest.sliced(lineEnd);
                skippingLine = false;
                lineRoom = shownLineLimit;
                continue;
            }
            // Up to and with the next line break.
            const QStringView piece = lineEnd < 0 ? rest : rest.first(lineEnd + 1);
            const qsizetype content = piece.size() - (lineEnd < 0 ? 0 : 1);
            const qsizetype taken =
                std::min({piece.size(), room, content > lineRoom ? lineRoom : piece.size()});
            cursor.insertText(piece.first(taken).toString(), format);
            room -= taken;
            if (room == 0 || (content > lineRoom && taken == lineRoom)) {
                cursor.insertText(QStringLiteral("\u2026"), format);
                skippingLine = room > 0;
            }
            lineRoom = lineEnd >= 0 && taken == piece.size() ? shownLineLimit : lineRoom - taken;
            rest = rest.sliced(taken);
        }
        if (room == 0)
            break;
    }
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
        new QPushButton(themedIcon(QStringLiteral("content_copy"), ThemeColor::muted), QString(), parent);
    translated(button, [button] { button->setText(t("c.copy")); });
    button->setObjectName(name);
    button->setProperty("kind", QStringLiteral("text"));
    button->setFocusPolicy(Qt::TabFocus);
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

// What Send would send for the active request: its method, headers and body with the values Send
// uses, whatever the previews show. Taken on the UI thread; checking it needs no state.
struct SendCheck {
    SavedRequest request;
    VariableMap variables;

    explicit SendCheck(const AppState& state) {
        const SavedRequest& active = *state.activeTab()->request();
        variables = state.resolvedVariables(active);
        request = state.withAuth(active, variables);
    }

    // The error Send gives: a request that Send refuses gets no code that would send something.
    std::optional<QString> refusal() const {
        try {
            checkSendable(request, variables);
        } catch (const std::exception& failure) {
            return QString::fromUtf8(failure.what());
        }
        return std::nullopt;
    }
};

// A preview's text as a worker builds it: the refusal, or the text with its colouring.
struct PreviewText {
    std::optional<QString> refusal;
    QString text;
    StyledRuns runs;
    QColor colour;
    // The colouring's palette, when the text is coloured.
    const SyntaxPalette* palette = nullptr;
};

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
                guarded([this, copied = names.copied] { copyWithNotice(m_shownText, copied); }));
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
        m_pause.setSingleShot(true);
        m_pause.setInterval(pauseMs);
        connect(&m_pause, &QTimer::timeout, this, guarded([this] { refreshIfShown(); }));
        connect(&m_state, &AppState::changed, this, guarded([this] { follow(); }));
        refreshIfShown();
    }

    // A change to a large request waits for a pause; typing does not push the pause further away.
    void follow() {
        const RequestTabPtr& tab = m_state.activeTab();
        if (tab && previewSize(*tab->request()) > immediateLimit) {
            if (!m_pause.isActive())
                m_pause.start();
        } else {
            refreshIfShown();
        }
    }

    void refreshIfShown() {
        if (!isVisible())
            return;
        if (m_building) {
            m_stale = true;
            return;
        }
        m_pause.stop();
        std::optional<std::function<PreviewText()>> build = prepare();
        if (!build)
            return;
        const RequestTabPtr& tab = m_state.activeTab();
        if (!tab || previewSize(*tab->request()) <= immediateLimit) {
            present((*build)());
            return;
        }
        m_building = true;
        whenFinished(QtConcurrent::run(std::move(*build)), this,
                     [this](std::optional<PreviewText> built, std::exception_ptr) {
                         m_building = false;
                         runGuarded([&] {
                             if (built && isVisible())
                                 present(*built);
                             if (std::exchange(m_stale, false))
                                 refreshIfShown();
                         });
                     });
    }

    void showEvent(QShowEvent*) override {
        runGuarded([this] { refreshIfShown(); });
    }

    // Brings the parts around the text up to date and returns how to build the text, or nothing when
    // there is none to show.
    virtual std::optional<std::function<PreviewText()>> prepare() = 0;

    void present(const PreviewText& built) {
        if (built.refusal) {
            // The refusal in the error colour in place of the code, kept from being copied.
            m_copy->setEnabled(false);
            setTextColour(m_text, currentAppTheme().scheme.error);
            if (m_shownText != *built.refusal || !m_shownRefusal)
                showRuns(m_text, {{*built.refusal, {}}});
            m_shownText = *built.refusal;
            m_shownRefusal = true;
            return;
        }
        m_copy->setEnabled(true);
        setTextColour(m_text, built.colour);
        if (m_shownText != built.text || m_shownRefusal || m_shownColour != built.colour ||
            m_shownPalette != built.palette)
            showRuns(m_text, built.runs);
        m_shownText = built.text;
        m_shownRefusal = false;
        m_shownColour = built.colour;
        m_shownPalette = built.palette;
    }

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
    QTimer m_pause;
    bool m_building = false;
    // A change came while a worker was building: build again when it is done.
    bool m_stale = false;
    // The whole text the preview shows, as Copy takes it.
    QString m_shownText;
    bool m_shownRefusal = false;
    QColor m_shownColour;
    const SyntaxPalette* m_shownPalette = nullptr;
};

// The cURL command of the active request.
class CurlView : public PreviewView {
public:
    CurlView(AppState& state, QWidget* parent)
        : PreviewView(state,
                      {QStringLiteral("curlView"), QStringLiteral("copyCurl"), "rp.curl_copied",
                       QStringLiteral("curlText"), QStringLiteral("curlPages")},
                      translatedEmptyState(QStringLiteral("terminal"), "rp.no_curl", "rp.no_curl_msg"), false,
                      parent) {
        auto* title = new QLabel(content());
        title->setTextFormat(Qt::PlainText);
        title->setFont(textStyleFont(TextStyle::labelSmall));
        title->setProperty("role", QStringLiteral("muted"));
        header()->insertWidget(0, title, 1);
        translated(this, [this, title] {
            title->setText(upperCased(t("rp.curl_title")));
            m_text->setAccessibleName(t("rp.curl_title"));
        });
        start();
    }

private:
    std::optional<std::function<PreviewText()>> prepare() override {
        const RequestTabPtr& tab = m_state.activeTab();
        m_pages->showContent(tab != nullptr);
        m_toggle->refresh();
        if (!tab)
            return std::nullopt;
        return [check = SendCheck(m_state), preview = m_state.previewRequest(*tab->request()),
                colour = currentAppTheme().scheme.onSurface] {
            PreviewText built{.refusal = check.refusal(), .colour = colour};
            if (!built.refusal) {
                built.text = curlPreviewOf(preview);
                built.runs = {{built.text, {}}};
            }
            return built;
        };
    }
};

// A code snippet of the active request in a chosen language (JavaScript at first; not stored).
class CodeView : public PreviewView {
public:
    CodeView(AppState& state, QWidget* parent)
        : PreviewView(state,
                      {QStringLiteral("codeView"), QStringLiteral("copySnippet"), "rp.example_copied",
                       QStringLiteral("snippetText"), QStringLiteral("codePages")},
                      translatedEmptyState(QStringLiteral("code"), "rp.no_example", "rp.no_example_msg"),
                      true, parent) {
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
        translated(this, [this] { m_text->setAccessibleName(t("rp.tab_code")); });
        start();
    }

private:
    std::optional<std::function<PreviewText()>> prepare() override {
        const RequestTabPtr& tab = m_state.activeTab();
        m_pages->showContent(tab != nullptr);
        m_toggle->refresh();
        m_languages->setCurrentIndex(static_cast<int>(codeLanguages().indexOf(m_language)));
        if (!tab)
            return std::nullopt;
        return [check = SendCheck(m_state), preview = m_state.previewRequest(*tab->request()),
                language = m_language, palette = &syntaxPaletteFor(m_state.themeId())] {
            PreviewText built{.refusal = check.refusal(), .colour = palette->plain, .palette = palette};
            if (!built.refusal) {
                built.text = buildSnippet(language, preview.request, preview.variables);
                built.runs = highlightCode(built.text, language, *palette);
            }
            return built;
        };
    }

    CodeLanguage m_language = CodeLanguage::javascript;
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
    m_tabs->setFocusPolicy(Qt::TabFocus);
    m_tabs->setFixedHeight(36);
    for (int i = 0; i < 4; ++i)
        m_tabs->addTab(QString());
    translated(m_tabs, [this] {
        m_tabNames = {QStringLiteral("cURL"), t("rp.tab_code"), t("rp.tab_vars"), t("rp.tab_history")};
        fitTabs();
    });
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

void RightPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTabs();
}

void RightPanel::fitTabs() {
    // The selected tab's semi-bold label is the widest form of each name.
    const QFontMetrics metrics(sizedFont(13, 600));
    int names = 0;
    for (const QString& name : m_tabNames)
        names += metrics.horizontalAdvance(name) + 2;
    const int tabs = int(m_tabNames.size());
    const QString fit = names + tabs * 2 * wideTabPadding <= width()     ? QStringLiteral("wide")
                        : names + tabs * 2 * narrowTabPadding <= width() ? QStringLiteral("narrow")
                                                                         : QStringLiteral("icons");
    if (fit == m_tabFit && m_tabNames == m_shownTabNames)
        return;
    const bool restyle = fit != m_tabFit;
    m_tabFit = fit;
    m_shownTabNames = m_tabNames;
    const char* icons[] = {"terminal", "code", "storage", "history"};
    for (int i = 0; i < tabs; ++i) {
        const bool iconOnly = fit == u"icons";
        m_tabs->setTabText(i, iconOnly ? QString() : m_tabNames[i]);
        m_tabs->setTabIcon(i, iconOnly ? themedIcon(QString::fromLatin1(icons[i]), ThemeColor::onSurface)
                                       : QIcon());
        m_tabs->setTabToolTip(i, iconOnly ? m_tabNames[i] : QString());
        m_tabs->setAccessibleTabName(i, m_tabNames[i]);
    }
    if (restyle) {
        const int padding = fit == u"wide"     ? wideTabPadding
                            : fit == u"narrow" ? narrowTabPadding
                                               : iconTabPadding;
        m_tabs->setStyleSheet(padding == wideTabPadding
                                  ? QString()
                                  : QStringLiteral("QTabBar::tab { padding: 6px %1px; }").arg(padding));
    }
}

QWidget* RightPanel::view(Tab tab) const {
    return m_views->widget(tab);
}

} // namespace orvella
