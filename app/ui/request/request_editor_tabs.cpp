/*
 * Lays out the editors of one request as four tabs: parameters, headers, body and authorization.
 * The editors report edits through callbacks that update the request where needed and mark the
 * state as changed. refresh() then brings grids, body page, authorization and tab titles in line
 * with the request. setRequest() points the existing editors at another request instead of
 * building new ones, so an editor that keeps request data has to be handed the new one there. The
 * tab order is shared knowledge: page indexes, the Tab values, the title list and the stored tab
 * index must agree.
 */
#include "ui/request/request_editor_tabs.h"

#include "app_info.h"
#include "i18n/i18n.h"
#include "services/http/request_service.h"
#include "ui/common/left_to_right.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/controls/segmented_control.h"
#include "ui/request/auth_editor.h"
#include "ui/request/key_value_grid.h"
#include "ui/request/oauth_footer.h"
#include "ui/request/raw_body_editor.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvella {

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

const QStringList& bodyTypes() {
    // The position is the segment's index and the text is the value stored in the request, so both
    // matter: the selection handler maps index to text, and showBody() maps text back to index.
    static const QStringList types{s("none"), s("form-data"), s("x-www-form-urlencoded"), s("raw")};
    return types;
}

} // namespace

const QStringList& headerNameSuggestions() {
    static const QStringList names{s("Accept"),
                                   s("Accept-Encoding"),
                                   s("Accept-Language"),
                                   s("Authorization"),
                                   s("Cache-Control"),
                                   s("Connection"),
                                   s("Content-Disposition"),
                                   s("Content-Encoding"),
                                   s("Content-Length"),
                                   s("Content-Type"),
                                   s("Cookie"),
                                   s("ETag"),
                                   s("Host"),
                                   s("If-Modified-Since"),
                                   s("If-None-Match"),
                                   s("Location"),
                                   s("Origin"),
                                   s("Referer"),
                                   s("Set-Cookie"),
                                   s("User-Agent"),
                                   s("X-API-Key"),
                                   s("X-Request-ID"),
                                   s("X-Requested-With")};
    return names;
}

const QMap<QString, QStringList>& headerValueSuggestions() {
    // The keys are in lower case, unlike the suggested names: the values for Content-Type are
    // found under content-type. A new entry has to follow this. Names without an entry, such as
    // Host, have no suggested values.
    static const QMap<QString, QStringList> values{
        {s("accept"),
         {s("application/json"), s("application/xml"), s("text/html"), s("text/plain"), s("*/*")}},
        {s("accept-encoding"), {s("gzip, deflate, br"), s("gzip"), s("identity")}},
        {s("accept-language"), {s("it-IT,it;q=0.9,en;q=0.8"), s("en-US,en;q=0.9")}},
        {s("authorization"), {s("Bearer {{token}}"), s("Basic {{credenziali}}")}},
        {s("cache-control"), {s("no-cache"), s("no-store"), s("max-age=0")}},
        {s("connection"), {s("keep-alive"), s("close")}},
        {s("content-encoding"), {s("gzip"), s("deflate"), s("br")}},
        {s("content-type"),
         {s("application/json"), s("application/x-www-form-urlencoded"), s("multipart/form-data"),
          s("application/xml"), s("text/plain"), s("text/html"), s("application/javascript")}},
        {s("cookie"), {s("session={{sessione}}")}},
        {s("user-agent"), {AppInfo::userAgent()}},
        {s("x-api-key"), {s("{{api_key}}")}},
        {s("x-requested-with"), {s("XMLHttpRequest")}},
    };
    return values;
}

int activeRowCount(const QList<KeyValue>& rows) {
    // Disabled rows and rows whose key is blank do not count: an enabled "a", a disabled "b" and
    // an enabled key of two spaces give 1.
    return int(std::count_if(rows.begin(), rows.end(), [](const KeyValue& row) {
        return row.enabled && !row.key.trimmed().isEmpty();
    }));
}

RequestEditorTabs::RequestEditorTabs(AppState& state, SavedRequestPtr request, QWidget* parent)
    : QWidget(parent), m_state(state), m_request(std::move(request)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setDocumentMode(true);
    m_tabWidget->tabBar()->setUsesScrollButtons(true);
    layout->addWidget(m_tabWidget);

    // An edited row changes the query, so the URL is rebuilt from the rows. The callback reads
    // m_request when it runs, and so works on the current request after setRequest().
    m_params = new KeyValueGrid(state, m_request->params,
                                {.onChanged = guarded([this] {
                                     m_request->url = buildUrlWithParams(m_request->url, m_request->params);
                                     m_state.markChanged();
                                 }),
                                 .keyOptions = {},
                                 .valueOptions = {},
                                 .onReorderEnd = {}});
    m_headers = new KeyValueGrid(state, m_request->headers,
                                 {.onChanged = guarded([this] { m_state.markChanged(); }),
                                  .keyOptions = headerNameSuggestions(),
                                  .valueOptions = headerValueSuggestions(),
                                  .onReorderEnd = {}});
    // The order of the four addTab() calls fixes the indexes 0 to 3 that refresh() casts to Tab
    // and showStoredTab() restores. A tab added or moved here needs the same change there.
    m_tabWidget->addTab(m_params, t("w.tab_params"));
    m_tabWidget->addTab(m_headers, t("w.tab_headers"));
    m_bodyEditor = buildBodyEditor();
    m_tabWidget->addTab(m_bodyEditor, t("w.tab_body"));
    m_tabWidget->addTab(buildAuthTab(), t("au.tab"));

    // Done before the connection below, so that opening the editor is not handled as a tab change.
    showStoredTab();
    connect(m_tabWidget, &QTabWidget::currentChanged, this, guarded([this](int index) {
                // The body tab shows the raw text in Edit each time it is opened.
                if (m_tabWidget->widget(index) == m_bodyEditor)
                    m_rawEditor->setPretty(false);
                // Stored under the request's id, so each request comes back with the tab it was
                // left on.
                m_state.setRequestTabIndex(m_request->id, index);
            }));
    refresh();
}

QWidget* RequestEditorTabs::buildBodyEditor() {
    auto* editor = new QWidget;
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* segments = new QWidget(editor);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(8, 6, 8, 6);
    segmentRow->setSpacing(0);
    m_bodyTypes = new SegmentedControl(bodyTypes(), guarded([this](int index) {
                                           // Picking the type already in force must not mark the
                                           // request as changed. Only the type is written here;
                                           // the page below follows when refresh() reaches
                                           // showBody().
                                           const QString& type = bodyTypes()[index];
                                           if (m_request->bodyType == type)
                                               return;
                                           m_request->bodyType = type;
                                           m_state.markChanged();
                                       }),
                                       segments);
    m_bodyTypes->setObjectName(QStringLiteral("bodyTypes"));
    segmentRow->addWidget(m_bodyTypes);
    segmentRow->addStretch();
    // In a narrow window the segments scroll sideways instead of forcing the whole editor to be
    // wider.
    auto* scroller = new QScrollArea(editor);
    scroller->setWidget(segments);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Taken from the finished row of segments, so it must come after they are added. With the
    // vertical bar off, a lower height would cut them.
    scroller->setFixedHeight(segments->sizeHint().height() + 2);
    layout->addWidget(scroller);
    layout->addWidget(divider(Qt::Horizontal, editor));

    // Holds three pages: the form grid, the raw editor and the notice for no body. showBody()
    // picks one, and the others keep their widgets while hidden.
    m_bodyContent = new QStackedWidget(editor);
    // The form grid is shared by both form types; the raw text stays in the request meanwhile.
    m_formBody = new KeyValueGrid(m_state, m_request->formBody,
                                  {.onChanged = guarded([this] { m_state.markChanged(); }),
                                   .keyOptions = {},
                                   .valueOptions = {},
                                   .onReorderEnd = {}});
    m_bodyContent->addWidget(m_formBody);
    m_rawBody = new QWidget;
    m_rawBody->setLayout(new QVBoxLayout);
    m_rawBody->layout()->setContentsMargins(0, 0, 0, 0);
    // The raw editor writes text and language into the request itself, so its callback only marks
    // the change. It holds its own pointer to the request, which setRequest() has to replace.
    m_rawEditor =
        new RawBodyEditor(m_state, m_request, guarded([this] { m_state.markChanged(); }), m_rawBody);
    m_rawBody->layout()->addWidget(m_rawEditor);
    m_bodyContent->addWidget(m_rawBody);
    m_noBody = translatedEmptyState(QStringLiteral("info"), "w.no_body_title", "w.no_body_msg");
    m_bodyContent->addWidget(m_noBody);
    layout->addWidget(m_bodyContent, 1);
    return editor;
}

namespace {

bool isOAuth(AuthType type) {
    return type == AuthType::oauth2 || type == AuthType::oauth2Code;
}

} // namespace

QWidget* RequestEditorTabs::buildAuthTab() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    // Made before the authorization editor because it is passed to that editor's constructor.
    m_oauthFooter = new OAuthFooter(m_state, m_request);
    m_authEditor = new AuthEditor(
        m_state, m_request->auth,
        [this](const AuthConfig& config) {
            // The editor delivers a whole configuration, which replaces the old one. It goes to
            // the request current at that moment, not the one the tab was built with.
            m_request->auth = config;
            m_state.markChanged();
        },
        true, m_state.inheritedAuthFor(m_request->collectionId, m_request->folderId), m_oauthFooter);
    layout->addWidget(m_authEditor);
    // Keeps the form at the top when the tab is taller than its content.
    layout->addStretch();
    m_authTab = new QScrollArea;
    m_authTab->setObjectName(QStringLiteral("authTab"));
    m_authTab->setWidget(content);
    m_authTab->setWidgetResizable(true);
    m_authTab->setFrameShape(QFrame::NoFrame);
    return m_authTab;
}

void RequestEditorTabs::showStoredTab() {
    // Showing the stored index is no choice of the user's: nothing is stored back.
    const QSignalBlocker blocker(m_tabWidget);
    // Limits the stored index to the four tabs: 7 becomes 3 and -1 becomes 0. The blocker silences
    // the tab widget's own signal, yet the page still switches.
    m_tabWidget->setCurrentIndex(std::clamp(m_state.requestTabIndex(m_request->id), 0, 3));
}

void RequestEditorTabs::setRequest(SavedRequestPtr request) {
    // Must come first: the steps below, and the callbacks they may set off, read the request
    // through this member.
    m_request = std::move(request);
    showStoredTab();
    // The grids are given the new request's lists; otherwise they would go on showing and editing
    // the rows of the previous one.
    m_params->setRows(m_request->params);
    m_headers->setRows(m_request->headers);
    m_formBody->setRows(m_request->formBody);
    // This also returns the raw text to Edit mode, which the tab change handler cannot do here
    // because showStoredTab() blocks its signal.
    m_rawEditor->setRequest(m_request);
    m_oauthFooter->setRequest(m_request);
    // The scroll area is reused, so it would otherwise open the new request at the old one's
    // scroll position.
    m_authTab->verticalScrollBar()->setValue(0);
    // Also hands the new request's configuration to the authorization editor, by way of
    // showAuth().
    refresh();
}

void RequestEditorTabs::showAuth() {
    m_authEditor->setConfig(m_request->auth,
                            m_state.inheritedAuthFor(m_request->collectionId, m_request->folderId));
    // The footer goes by the effective authorization, not by the type set on the request itself.
    m_authEditor->setFooterShown(isOAuth(m_state.effectiveAuth(*m_request).type()));
}

// indexOf() gives 3 for "raw" and -1 for a type not in the list; such a type ends up on the
// no-body page below.
void RequestEditorTabs::showBody() {
    // A type none of the segments names (from an imported file) shows no segment as chosen.
    m_bodyTypes->setCurrentIndex(int(bodyTypes().indexOf(m_request->bodyType)));
    const QString& type = m_request->bodyType;
    if (type == QStringLiteral("form-data") || type == QStringLiteral("x-www-form-urlencoded"))
        m_bodyContent->setCurrentWidget(m_formBody);
    else if (type == QStringLiteral("raw"))
        m_bodyContent->setCurrentWidget(m_rawBody);
    else
        m_bodyContent->setCurrentWidget(m_noBody);
}

int RequestEditorTabs::count(Tab tab) const {
    switch (tab) {
    case params:
        // Counted from the request's rows, not from the grid, so the number does not depend on
        // what the grid shows.
        return activeRowCount(m_request->params);
    case headers:
        return activeRowCount(m_request->headers);
    case body:
        // Body and authorization have no list to count here; 1 just says that something is set.
        return m_request->bodyType != QStringLiteral("none") ? 1 : 0;
    case auth:
        return m_state.effectiveAuth(*m_request).type() != AuthType::none ? 1 : 0;
    }
    // Reached only for a value outside the four tabs.
    return 0;
}

void RequestEditorTabs::refresh() {
    // Rows can change outside the grid: typing a URL replaces the parameter list, for instance.
    // The grids therefore read their rows again before anything else is shown.
    m_params->syncFromRows();
    m_headers->syncFromRows();
    m_formBody->syncFromRows();
    showBody();
    showAuth();
    // Looked up on each refresh, so titles follow a change of language; the order must match the
    // Tab values.
    const QStringList titles{t("w.tab_params"), t("w.tab_headers"), t("w.tab_body"), t("au.tab")};
    for (int i = 0; i < 4; ++i) {
        const int n = count(Tab(i));
        // Setting a tab's text lays the strip out again, even when the text is the same.
        const QString text = n > 0 ? withCount(titles[i], n) : titles[i];
        if (m_tabWidget->tabText(i) != text)
            m_tabWidget->setTabText(i, text);
    }
}

} // namespace orvella
