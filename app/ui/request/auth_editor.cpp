/*
 * Builds the form that edits one authentication setting, and the dialog that wraps it for a folder
 * or collection. A PageBuilder fills one page of rows per kind and leaves behind updater functions
 * that copy a setting into the widgets. User input travels the other way: a widget fills an
 * AuthConfigChanges, edit() hands a changed copy to the owner, and the owner's setConfig() brings
 * it back through refresh(). After construction only setConfig() changes m_config, so an owner
 * that ignores an edit leaves the widgets and the setting apart. The preview line is worked out
 * from the same setting, with a mask in place of its secrets.
 */
#include "ui/request/auth_editor.h"

#include "i18n/i18n.h"
#include "services/http/request_auth.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/request/variable_field.h"
#include "ui/request/variable_text_area.h"
#include "ui/text/mono_text.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvella {

namespace {

// Applied as a bottom margin inside a row rather than as spacing of the page's layout, so a hidden
// row takes its gap away with it.
constexpr int fieldGap = 12;
constexpr int sectionGap = 14;
constexpr int footerGap = 16;
constexpr int dropdownWidth = 300;
constexpr int bodyModeWidth = 360;
constexpr int dialogEditorWidth = 460;

using TextGetter = const QString& (AuthConfig::*)() const;
using TextChange = std::optional<QString> AuthConfigChanges::*;
using FlagGetter = bool (AuthConfig::*)() const;
using FlagChange = std::optional<bool> AuthConfigChanges::*;
using Updater = std::function<void(const AuthConfig&)>;
using RowCondition = std::function<bool(const AuthConfig&)>;

// Ties one text field to its caption, its getter and its slot in AuthConfigChanges. `get` and
// `change` have to name the same setting, or typing would write one value while refresh shows
// another. One line makes a VariableField and more lines a VariableTextArea; `masked` is read only
// for the first and `mono` only for the second.
struct TextSpec {
    const char* labelKey;
    TextGetter get;
    TextChange change;
    int lines = 1;
    bool masked = false;
    bool mono = false;
};

// One entry of a two-way dropdown: its caption and the boolean it stands for.
struct Choice {
    const char* labelKey;
    bool value;
};

// A dropdown over a boolean field; `fallback` is written when the dropdown reports no value.
struct ChoiceSpec {
    const char* labelKey;
    int width;
    // The two values must differ. The updater compares the setting with the first value alone and
    // selects the second item for anything else.
    Choice first;
    Choice second;
    bool fallback;
    FlagGetter get;
    FlagChange change;
};

// Plain text keeps a string that happens to contain markup from being rendered as rich text. That
// matters for the inherit note, which carries the name of a folder or collection.
QLabel* mutedText(const QString& text, qreal size = 12) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sizedFont(size));
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

// A muted text that follows the language.
QLabel* mutedKey(const char* key) {
    QLabel* label = mutedText({});
    translated(label, [label, key] { label->setText(t(key)); });
    return label;
}

// Stacks two widgets with a fixed gap and no other spacing. The bottom margin belongs to the
// returned holder, so callers that place several columns side by side pass 0 and set the margin on
// the shared row.
QWidget* column(QWidget* first, int gap, QWidget* second, int bottomMargin) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, bottomMargin);
    layout->setSpacing(0);
    layout->addWidget(first);
    layout->addSpacing(gap);
    layout->addWidget(second);
    return holder;
}

// A check box whose whole row is its hit area.
class RowCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A scroll area that asks for the whole height of its content; the dialog bounds it to the window.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The width is simply the current one, which showAuthDialog() fixes; only the height follows
    // the content. The hint changes when another page is shown, so updateGeometry() has to be
    // called after such a change for the layout to ask again.
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {width(), content.height() + 2 * frameWidth()};
    }
};

// Adds the rows of one kind's page and records how each follows the setting.
class PageBuilder {
public:
    // The builder lives only while one page is filled, but the lambdas it creates live as long as
    // the widgets. They therefore copy m_edit and the specs by value and never capture the builder
    // itself. The updater list is the editor's own and is shared by the builders of all its pages.
    PageBuilder(AppState& state, QWidget* page, QList<Updater>& updaters,
                std::function<void(const AuthConfigChanges&)> edit)
        : m_state(state), m_layout(new QVBoxLayout(page)), m_updaters(updaters), m_edit(std::move(edit)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

    // Rows added from now on are shown only while the condition holds (none: always).
    void onlyWhen(RowCondition condition) { m_condition = std::move(condition); }

    void text(const TextSpec& spec) { addRow(column(caption(spec.labelKey), 4, field(spec), fieldGap)); }

    // Equal stretch factors give both columns half of the row. Their own bottom margin is 0
    // because the row already carries fieldGap.
    void pair(const TextSpec& left, const TextSpec& right) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, fieldGap);
        layout->setSpacing(10);
        layout->addWidget(column(caption(left.labelKey), 4, field(left), 0), 1);
        layout->addWidget(column(caption(right.labelKey), 4, field(right), 0), 1);
        addRow(row);
    }

    // Adds a dropdown for a boolean setting. Item 0 stands for spec.first and item 1 for
    // spec.second, and the handler, the captions and the updater all rely on that order.
    void choice(const ChoiceSpec& spec) {
        auto* box = new QComboBox;
        box->setObjectName(QString::fromLatin1(spec.labelKey));
        box->setFixedWidth(spec.width);
        // Two blank items reserve the indexes; the language callback below fills in their text and
        // can do so again without touching the selection.
        box->addItem(QString());
        box->addItem(QString());
        translated(box, [box, first = spec.first.labelKey, second = spec.second.labelKey] {
            box->setItemText(0, t(first));
            box->setItemText(1, t(second));
        });
        // The `activated` signal comes from a user's choice and not from setCurrentIndex(), so the
        // updater below can set the index during a refresh without starting another edit.
        QObject::connect(box, &QComboBox::activated, box, guarded([spec, edit = m_edit](int index) {
                             AuthConfigChanges changes;
                             changes.*spec.change =
                                 index < 0 ? spec.fallback : (index == 0 ? spec.first : spec.second).value;
                             edit(changes);
                         }));
        m_updaters.append([box, spec](const AuthConfig& config) {
            box->setCurrentIndex((config.*spec.get)() == spec.first.value ? 0 : 1);
        });
        addRow(column(caption(spec.labelKey), 4, box, fieldGap));
    }

    // Adds a check box row. It listens to `clicked`, which setChecked() does not emit, so a
    // refresh is not mistaken for an edit.
    void check(const char* labelKey, FlagGetter get, FlagChange change) {
        auto* box = new RowCheckBox;
        translated(box, [box, labelKey] { box->setText(t(labelKey)); });
        box->setObjectName(QString::fromLatin1(labelKey));
        box->setFont(sizedFont(13));
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(box, &QCheckBox::clicked, box, guarded([change, edit = m_edit](bool checked) {
                             AuthConfigChanges changes;
                             changes.*change = checked;
                             edit(changes);
                         }));
        m_updaters.append([box, get](const AuthConfig& config) { box->setChecked((config.*get)()); });
        auto* row = new QWidget;
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 8);
        layout->addWidget(box);
        addRow(row);
    }

    void note(const char* labelKey) {
        auto* row = new QWidget;
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, fieldGap);
        layout->addWidget(mutedKey(labelKey));
        addRow(row);
    }

private:
    static QLabel* caption(const char* labelKey) {
        QLabel* label = mutedKey(labelKey);
        label->setObjectName(QStringLiteral("fieldLabel"));
        return label;
    }

    // Creates the input widget of a text row and registers its updater. The widget starts empty
    // and gets its value when the editor's constructor ends with refresh(). The caption key
    // doubles as the object name, while the accessible name follows the language.
    QWidget* field(const TextSpec& spec) {
        // Only the one slot named by the spec is filled, so the other optionals in the changes
        // stay empty and say nothing about their fields.
        auto onEdit = [spec, edit = m_edit](const QString& text) {
            runGuarded([&] {
                AuthConfigChanges changes;
                changes.*spec.change = text;
                edit(changes);
            });
        };
        QWidget* widget = nullptr;
        if (spec.lines == 1) {
            auto* line = new VariableField(m_state, {}, onEdit);
            line->setMasked(spec.masked);
            // The text goes in through setExternalText(), apart from the onEdit path that reports
            // what the user types. This runs on each refresh, also right after the user's own edit
            // has come back from the owner.
            m_updaters.append(
                [line, spec](const AuthConfig& config) { line->setExternalText((config.*spec.get)()); });
            widget = line;
        } else {
            auto* area = new VariableTextArea(m_state, {}, spec.lines, onEdit);
            if (spec.mono) {
                QFont font = monoTextStyle().font;
                font.setPixelSize(12);
                area->setFont(font);
            }
            m_updaters.append(
                [area, spec](const AuthConfig& config) { area->setExternalText((config.*spec.get)()); });
            widget = area;
        }
        widget->setObjectName(QString::fromLatin1(spec.labelKey));
        translated(widget, [widget, key = spec.labelKey] { widget->setAccessibleName(t(key)); });
        return widget;
    }

    // Adds the row and, if a condition is in force, an updater that shows or hides it. The
    // condition is copied at this moment, so a later onlyWhen() affects only the rows that follow.
    // Rows added without a condition get no visibility updater and simply follow their page.
    void addRow(QWidget* row) {
        m_layout->addWidget(row);
        if (m_condition)
            m_updaters.append([row, condition = m_condition](const AuthConfig& config) {
                row->setVisible(condition(config));
            });
    }

    AppState& m_state;
    QVBoxLayout* m_layout;
    QList<Updater>& m_updaters;
    std::function<void(const AuthConfigChanges&)> m_edit;
    RowCondition m_condition;
};

// These specs are shared by several kinds. Each kind still gets widgets of its own, but they read
// and write the same setting, so a prefix entered for bearer also appears on both OAuth pages.
const TextSpec prefixSpec{"au.prefix", &AuthConfig::tokenPrefix, &AuthConfigChanges::tokenPrefix};
const TextSpec scopeSpec{"au.scope", &AuthConfig::scope, &AuthConfigChanges::scope};
const TextSpec tokenUrlSpec{"au.token_url", &AuthConfig::tokenUrl, &AuthConfigChanges::tokenUrl};
const TextSpec clientIdSpec{"au.client_id", &AuthConfig::clientId, &AuthConfigChanges::clientId};
const TextSpec tokenHeadersSpec{"au.token_headers", &AuthConfig::tokenHeaders,
                                &AuthConfigChanges::tokenHeaders, 3};
const TextSpec saveVariableSpec{"au.save_var", &AuthConfig::saveVariable, &AuthConfigChanges::saveVariable};
// Sending the client credentials in the body is the first item and also the fallback.
const ChoiceSpec clientAuthSpec{"au.client_auth",
                                dropdownWidth,
                                {"au.client_in_body", true},
                                {"au.client_in_header", false},
                                true,
                                &AuthConfig::clientInBody,
                                &AuthConfigChanges::clientInBody};

// Lists the rows of each kind in display order. The order of calls matters, because onlyWhen()
// applies to everything added after it until it is called again. The kinds inherit and none get an
// empty page, which keeps one page per kind.
void buildPage(AuthType kind, PageBuilder& rows) {
    switch (kind) {
    case AuthType::inherit:
    case AuthType::none:
        return;
    case AuthType::bearer:
        rows.text({"au.token", &AuthConfig::token, &AuthConfigChanges::token});
        rows.text(prefixSpec);
        return;
    case AuthType::basic:
        rows.text({"au.username", &AuthConfig::username, &AuthConfigChanges::username});
        // The trailing arguments are one line and masked.
        rows.text({"a.password", &AuthConfig::password, &AuthConfigChanges::password, 1, true});
        return;
    case AuthType::apiKey:
        rows.text({"au.key_name", &AuthConfig::keyName, &AuthConfigChanges::keyName});
        rows.text({"au.key_value", &AuthConfig::keyValue, &AuthConfigChanges::keyValue});
        rows.choice({"au.key_in",
                     dropdownWidth,
                     {"au.in_header", false},
                     {"au.in_query", true},
                     false,
                     &AuthConfig::keyInQuery,
                     &AuthConfigChanges::keyInQuery});
        return;
    case AuthType::oauth2:
        rows.text(tokenUrlSpec);
        // This dropdown decides which of the two groups below is visible. It is added before any
        // condition is set, so it can always be switched back.
        rows.choice({"au.body_mode",
                     bodyModeWidth,
                     {"au.body_standard", false},
                     {"au.body_custom", true},
                     false,
                     &AuthConfig::customBody,
                     &AuthConfigChanges::customBody});
        // A custom token body replaces the standard fields; their values stay in the setting.
        rows.onlyWhen([](const AuthConfig& config) { return config.customBody(); });
        // Eight lines high, not masked and in the mono font.
        rows.text({"au.token_body", &AuthConfig::tokenBody, &AuthConfigChanges::tokenBody, 8, false, true});
        rows.onlyWhen([](const AuthConfig& config) { return !config.customBody(); });
        rows.pair(clientIdSpec,
                  {"au.client_secret", &AuthConfig::clientSecret, &AuthConfigChanges::clientSecret});
        rows.text(scopeSpec);
        rows.choice(clientAuthSpec);
        rows.text({"au.extra", &AuthConfig::extra, &AuthConfigChanges::extra, 3});
        // An empty condition ends the conditional group. Without this the token headers, prefix,
        // variable and hint would vanish whenever a custom body is chosen.
        rows.onlyWhen({});
        rows.text(tokenHeadersSpec);
        rows.text(prefixSpec);
        rows.text(saveVariableSpec);
        rows.note("au.oauth_hint");
        return;
    case AuthType::oauth2Code:
        rows.text({"au.auth_url", &AuthConfig::authUrl, &AuthConfigChanges::authUrl});
        rows.text(tokenUrlSpec);
        // Both OAuth kinds store the secret in the same clientSecret field and differ only in the
        // caption.
        rows.pair(clientIdSpec,
                  {"au.client_secret_opt", &AuthConfig::clientSecret, &AuthConfigChanges::clientSecret});
        rows.text(scopeSpec);
        rows.text({"au.redirect_url", &AuthConfig::redirectUri, &AuthConfigChanges::redirectUri});
        rows.choice(clientAuthSpec);
        rows.text({"au.extra_auth", &AuthConfig::extra, &AuthConfigChanges::extra, 3});
        rows.text(tokenHeadersSpec);
        rows.text(prefixSpec);
        rows.text(saveVariableSpec);
        rows.check("au.remember", &AuthConfig::rememberLogin, &AuthConfigChanges::rememberLogin);
        rows.note("au.login_hint");
        return;
    }
}

// Joins prefix and text with one space. A prefix of " Token " and the text "abc" give "Token abc";
// a blank prefix gives "abc" without a leading space.
QString withPrefix(const AuthConfig& config, const QString& text) {
    const QString prefix = config.tokenPrefix().trimmed();
    return prefix.isEmpty() ? text : prefix + u' ' + text;
}

// An empty secret stays empty, so the preview shows that the value is missing instead of
// suggesting one is set.
QString maskUnlessEmpty(const QString& secret) {
    return secret.isEmpty() ? QString() : secretMask();
}

// One line of what the setting adds to a request; secrets only ever as the mask.
std::optional<QString> preview(const AuthConfig& config) {
    const QString authorization = QStringLiteral("Authorization: ");
    const QString oauthToken = QStringLiteral("<OAuth 2.0 token>");
    switch (config.type()) {
    case AuthType::bearer:
        // A token of nothing but spaces counts as missing, and nullopt makes refresh() hide the
        // whole preview block.
        if (config.token().trimmed().isEmpty())
            return std::nullopt;
        return authorization + withPrefix(config, secretMask());
    case AuthType::basic:
        // One of the two is enough for a preview. A user name "ann" without a password reads
        // "Authorization: Basic base64(ann:)", since the empty password gets no mask.
        if (config.username().isEmpty() && config.password().isEmpty())
            return std::nullopt;
        return authorization + QStringLiteral("Basic base64(") + config.username() + u':' +
               maskUnlessEmpty(config.password()) + u')';
    case AuthType::apiKey: {
        const QString name = config.keyName().trimmed();
        if (name.isEmpty())
            return std::nullopt;
        const QString value = maskUnlessEmpty(config.keyValue());
        // A key named "k" previews as "?k=" plus the mask when it goes into the query, and as "k:
        // " plus the mask when it is a header.
        return config.keyInQuery() ? u'?' + name + u'=' + value : name + QStringLiteral(": ") + value;
    }
    case AuthType::oauth2:
        if (config.tokenUrl().trimmed().isEmpty())
            return std::nullopt;
        return authorization + withPrefix(config, oauthToken);
    case AuthType::oauth2Code:
        // For the browser login the authorization URL decides whether there is a preview; the
        // token URL alone does not bring one up.
        if (config.authUrl().trimmed().isEmpty())
            return std::nullopt;
        return authorization + withPrefix(config, oauthToken);
    case AuthType::inherit:
    case AuthType::none:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Names of schemes are the same in every language and are literals; only inherit and none are
// looked up, so callers that show a label must ask again when the language changes.
QString authTypeLabel(AuthType type) {
    switch (type) {
    case AuthType::inherit:
        return t("au.inherit");
    case AuthType::none:
        return t("au.none");
    case AuthType::bearer:
        return QStringLiteral("Bearer");
    case AuthType::basic:
        return QStringLiteral("Basic");
    case AuthType::apiKey:
        return QStringLiteral("API key");
    case AuthType::oauth2:
        return QStringLiteral("OAuth 2.0");
    case AuthType::oauth2Code:
        return QStringLiteral("OAuth 2.0 (browser)");
    }
    return {};
}

// Creates the widgets once, top to bottom, and lets refresh() give them their first state. The
// type box, the pages and the updaters must all exist before that call, as refresh() goes through
// each of them. `inherited` may be empty, and `footer` may be null.
AuthEditor::AuthEditor(AppState& state, const AuthConfig& config,
                       std::function<void(const AuthConfig&)> onChanged, bool allowInherit,
                       const std::optional<InheritedAuth>& inherited, QWidget* footer, QWidget* parent)
    : QWidget(parent), m_config(config), m_onChanged(std::move(onChanged)), m_allowInherit(allowInherit),
      m_inherited(inherited) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // m_kinds fixes the order of the dropdown: an index in the box is an index in this list. With
    // inheriting offered, index 1 is none; without it, index 1 is bearer.
    if (allowInherit)
        m_kinds.append(AuthType::inherit);
    m_kinds.append({AuthType::none, AuthType::bearer, AuthType::basic, AuthType::apiKey, AuthType::oauth2,
                    AuthType::oauth2Code});
    m_kindBox = new QComboBox(this);
    m_kindBox->setObjectName(QStringLiteral("authKind"));
    m_kindBox->setFixedWidth(dropdownWidth);
    for (qsizetype i = 0; i < m_kinds.size(); ++i)
        m_kindBox->addItem(QString());
    connect(m_kindBox, &QComboBox::activated, this, guarded([this](int index) {
                if (index < 0 || index >= m_kinds.size())
                    return;
                // Only the type is put into the changes; the pages are switched later, when the
                // owner calls setConfig().
                AuthConfigChanges changes;
                changes.type = m_kinds.at(index);
                edit(changes);
            }));
    auto* kindCaption = mutedText({});
    layout->addWidget(kindCaption);
    layout->addSpacing(4);
    layout->addWidget(m_kindBox);
    layout->addSpacing(sectionGap);

    m_inheritNote = mutedText({});
    m_inheritNote->setObjectName(QStringLiteral("inheritNote"));
    layout->addWidget(m_inheritNote);

    const auto editFn = [this](const AuthConfigChanges& changes) { edit(changes); };
    // All pages sit in the layout together and refresh() shows the matching one. Their updaters
    // run for hidden pages too, so a page is already up to date when its kind is chosen.
    for (AuthType kind : m_kinds) {
        auto* page = new QWidget(this);
        PageBuilder rows(state, page, m_updaters, editFn);
        buildPage(kind, rows);
        m_pages.append({kind, page});
        layout->addWidget(page);
    }

    m_previewBlock = new QWidget(this);
    auto* previewLayout = new QVBoxLayout(m_previewBlock);
    previewLayout->setContentsMargins(0, 4, 0, 0);
    previewLayout->setSpacing(4);
    QLabel* sentAs = mutedText({});
    previewLayout->addWidget(sentAs);
    m_preview = new QLabel(m_previewBlock);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setWordWrap(true);
    QFont mono = monoTextStyle().font;
    mono.setPixelSize(12);
    m_preview->setFont(mono);
    previewLayout->addWidget(m_preview);
    layout->addWidget(m_previewBlock);

    QLabel* manualWins = mutedText({});
    // One callback renews the captions that the editor itself owns. The rows of the pages register
    // their own through PageBuilder.
    translated(this, [this, kindCaption, sentAs, manualWins] {
        for (int i = 0; i < m_kinds.size(); ++i)
            m_kindBox->setItemText(i, authTypeLabel(m_kinds.at(i)));
        kindCaption->setText(t("au.type"));
        sentAs->setText(t("au.sent_as"));
        manualWins->setText(t("au.manual_wins"));
    });
    manualWins->setObjectName(QStringLiteral("manualWins"));
    manualWins->setContentsMargins(0, sectionGap, 0, 0);
    m_manualWins = manualWins;
    layout->addWidget(m_manualWins);

    m_footerBlock = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(m_footerBlock);
    footerLayout->setContentsMargins(0, footerGap, 0, 0);
    // Adding the footer to the layout makes it a child of the block. Without one the layout stays
    // empty, which setFooterShown() uses to tell the two cases apart.
    if (footer)
        footerLayout->addWidget(footer);
    m_footerBlock->setVisible(footer != nullptr);
    layout->addWidget(m_footerBlock);
    refresh();
}

// Changes only what is displayed: m_config keeps the type inherit, so an edit to another field
// does not silently turn the stored kind into none.
AuthType AuthEditor::shownKind() const {
    return m_config.type() == AuthType::inherit && !m_allowInherit ? AuthType::none : m_config.type();
}

// Takes over the owner's setting without calling onChanged, which is what ends the round trip that
// edit() begins.
void AuthEditor::setConfig(const AuthConfig& config, const std::optional<InheritedAuth>& inherited) {
    m_config = config;
    m_inherited = inherited;
    refresh();
}

void AuthEditor::setFooterShown(bool shown) {
    m_footerBlock->setVisible(shown && m_footerBlock->layout()->count() > 0);
}

// Leaves m_config untouched and only offers a changed copy. Until the owner answers with
// setConfig(), a further edit starts again from the old setting and would drop this one.
void AuthEditor::edit(const AuthConfigChanges& changes) {
    if (m_onChanged)
        m_onChanged(m_config.copyWith(changes));
}

// Brings every widget in line with m_config and m_inherited. It is safe to repeat, as it reads
// only those two members and reports nothing to the owner.
void AuthEditor::refresh() {
    const AuthType shown = shownKind();
    m_kindBox->setCurrentIndex(int(m_kinds.indexOf(shown)));
    for (const auto& [kind, page] : m_pages)
        page->setVisible(kind == shown);
    for (const Updater& update : m_updaters)
        update(m_config);

    // The note needs both the kind inherit and a resolved source; with nothing resolved it stays
    // hidden, whatever text it held before.
    const bool inheritNoteShown = shown == AuthType::inherit && m_inherited;
    if (inheritNoteShown) {
        const auto& [inheritedConfig, source] = *m_inherited;
        m_inheritNote->setText(
            inheritedConfig.type() == AuthType::none
                ? t("au.inherit_none")
                : t("au.inherit_from", {{QStringLiteral("source"), source.value_or(QString())},
                                        {QStringLiteral("type"), authTypeLabel(inheritedConfig.type())}}));
    }
    m_inheritNote->setVisible(inheritNoteShown);

    // An inheriting setting previews what it resolves to. If nothing was resolved the line stays
    // empty and the block is hidden.
    std::optional<QString> previewLine;
    if (m_config.type() != AuthType::inherit)
        previewLine = preview(m_config);
    else if (m_inherited)
        previewLine = preview(m_inherited->first);
    m_preview->setText(previewLine.value_or(QString()));
    m_previewBlock->setVisible(previewLine.has_value());
    m_manualWins->setVisible(shown != AuthType::none);
}

// Collects only the labels that caption() named "fieldLabel", so notes and check boxes are left
// out. isVisibleTo(this) asks whether a widget would show if the editor did, which gives the right
// answer even while the editor itself is not on screen.
QStringList AuthEditor::visibleFieldLabels() const {
    QStringList labels;
    for (const auto& [kind, page] : m_pages) {
        if (!page->isVisibleTo(this))
            continue;
        for (const QLabel* label : page->findChildren<QLabel*>(QStringLiteral("fieldLabel")))
            if (label->isVisibleTo(this))
                labels.append(label->text());
    }
    return labels;
}

QString AuthEditor::previewText() const {
    return m_previewBlock->isVisibleTo(this) ? m_preview->text() : QString();
}

QString AuthEditor::inheritNoteText() const {
    return m_inheritNote->isVisibleTo(this) ? m_inheritNote->text() : QString();
}

bool AuthEditor::manualWinsNoteShown() const {
    return m_manualWins->isVisibleTo(this);
}

// Plays the owner's part for an AuthEditor: `edited` holds the working copy, each change is stored
// there and fed back through setConfig(), and only Save passes it on.
OverlayDialog* showAuthDialog(QWidget* context, AppState& state, bool allowInherit, const AuthConfig& config,
                              const QString& title, const std::optional<InheritedAuth>& inherited,
                              std::function<void(std::optional<AuthConfig>)> done) {
    auto* dialog = new OverlayDialog(context);
    dialog->setTitle(title);
    QWidget* card = dialog->card();
    auto edited = std::make_shared<AuthConfig>(config);
    // The callback needs the editor's address before the editor exists. This shared cell is
    // captured empty and filled by the assignment below; the callback runs only on a later edit.
    auto editor = std::make_shared<AuthEditor*>(nullptr);
    auto* scroller = new FittingScrollArea(card);
    *editor = new AuthEditor(
        state, config,
        [edited, editor, inherited, scroller](const AuthConfig& changed) {
            *edited = changed;
            (*editor)->setConfig(changed, inherited);
            // Another kind or body mode changes the height of the content, so the scroll area's
            // size hint has to be asked for again.
            scroller->updateGeometry();
        },
        allowInherit, inherited);
    (*editor)->setObjectName(QStringLiteral("authEditor"));
    (*editor)->setFixedWidth(dialogEditorWidth);
    scroller->setObjectName(QStringLiteral("authScroller"));
    scroller->setWidget(*editor);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    // The card's colour shows through.
    scroller->viewport()->setAutoFillBackground(false);
    (*editor)->setAutoFillBackground(false);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the vertical scroll bar is added to the editor's width, so the fields are not cut
    // off when the bar appears.
    scroller->setFixedWidth(dialogEditorWidth + scroller->verticalScrollBar()->sizeHint().width());
    scroller->setMinimumHeight(160);
    dialog->body()->addWidget(scroller, 1);
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* save = dialog->addActionButton(t("c.save"));
    withVisibleFields(card);
    withTallButtons(card);

    // Save and cancel are two separate handlers that share one callback object instead of each
    // holding a copy.
    auto report = std::make_shared<std::function<void(std::optional<AuthConfig>)>>(std::move(done));
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, edited, report] {
        // The setting is copied out and the dialog finished first, so `done` runs after the dialog
        // has ended.
        const AuthConfig result = *edited;
        dialog->finish();
        runGuarded([&] { (*report)(result); });
    });
    QObject::connect(dialog, &OverlayDialog::cancelled, dialog,
                     [report] { runGuarded([&] { (*report)(std::nullopt); }); });
    dialog->open((*editor)->kindBox());
    return dialog;
}

} // namespace orvella
