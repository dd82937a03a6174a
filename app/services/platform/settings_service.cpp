/*
 * Keeps the settings in memory and in one JSON file per workspace, a user's or the anonymous one,
 * and the secrets in the credential store. load chooses the workspace through the pointer file;
 * readFile then merges the stored secrets into the JSON and applies it. Setters change a field and
 * restart m_saveTimer; when it fires, a worker thread writes the file, and only after a successful
 * write does storeSecrets hand over the secrets. m_currentUserGuid decides both the file path and
 * the credential entry, so it must be set before a read or save meant for that user.
 */
#include "services/platform/settings_service.h"

#include "db/atomic_file.h"
#include "db/damaged_file.h"
#include "db/database.h"
#include "models/app_theme_id.h"
#include "models/document_json.h"
#include "models/errors.h"
#include "models/json_text.h"
#include "services/platform/credential_store.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

const QString settingsFileName = QStringLiteral("settings.json");
const QString pointerFileName = QStringLiteral("current_user.json");
const QString anonymousEntry = QStringLiteral("anonymous");
constexpr int secretsWaitMs = 5000;

// ---- debug log ----

void logFailure(const char* prefix, const QString& error) {
    qWarning().noquote() << QString::fromUtf8(prefix) + error;
}

constexpr const char* readPrefix = "Impossibile leggere settings.json, uso i valori predefiniti: ";
constexpr const char* savePrefix = "Impossibile salvare settings.json: ";
// The secrets live in the system's credential store: its failures are not failures of settings.json.
constexpr const char* secretsReadPrefix = "Impossibile leggere le credenziali dal portachiavi: ";
constexpr const char* secretsSavePrefix = "Impossibile salvare le credenziali nel portachiavi: ";

// ---- reading helpers ----

Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    return parseBoundedJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

double numberAt(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        throw FormatError(QStringLiteral("\"%1\" is not a number").arg(QString::fromUtf8(key)));
    return found->get<double>();
}

QRectF rectOf(const Json& object) {
    return QRectF(numberAt(object, "x"), numberAt(object, "y"), numberAt(object, "width"),
                  numberAt(object, "height"));
}

Json rectJson(const QRectF& rect) {
    return Json{{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

QStringList textsOf(const Json& array) {
    QStringList texts;
    for (const auto& element : array) {
        if (element.is_string())
            texts.append(fromJsonString(element.get<std::string>()));
    }
    return texts;
}

// A real, or unchanged for null and absent; any other type is an error.
void readReal(const Json& json, const char* key, double& field) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return;
    if (!found->is_number())
        throw FormatError(QStringLiteral("\"%1\" is not a number").arg(QString::fromUtf8(key)));
    field = found->get<double>();
}

} // namespace

// ---- WindowSettings ----

Json WindowSettings::toJson() const {
    Json json = rectJson(bounds);
    json["screen"] = rectJson(screen);
    return json;
}

WindowSettings WindowSettings::fromJson(const Json& json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("\"window\" is not an object"));
    const auto screen = json.find("screen");
    if (screen == json.end() || !screen->is_object())
        throw FormatError(QStringLiteral("\"window\" has no \"screen\" object"));
    return {rectOf(json), rectOf(*screen)};
}

// ---- SettingsStore ----

SettingsStore::SettingsStore(CredentialStore& credentials, QObject* parent)
    : QObject(parent), m_credentials(credentials) {
    // Starting a running timer begins the delay again, so a burst of changes ends in one write,
    // saveDelayMs after the last of them.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &SettingsStore::saveInBackground);
    // With a single thread the background writes reach the file in the order they were started.
    m_writer.setMaxThreadCount(1);
}

QString SettingsStore::filePath() const {
    return AppDatabase::dataDirectory(m_currentUserGuid) + QLatin1Char('/') + settingsFileName;
}

void SettingsStore::scheduleSave() {
    m_saveTimer.start();
}

// ---- pointer file ----

namespace {

QString pointerPath() {
    return AppDatabase::appDataDirectory() + QLatin1Char('/') + pointerFileName;
}

std::optional<QString> readPointer() {
    const QString path = pointerPath();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    try {
        const Json json = readJsonFile(path);
        if (!json.is_object())
            throw FormatError(QStringLiteral("not a JSON object"));
        const auto guid = json.find("guid");
        if (guid == json.end() || !guid->is_string())
            return std::nullopt;
        const QString text = fromJsonString(guid->get<std::string>());
        // The guid becomes part of a directory path, so one that isValidUserGuid rejects counts as
        // no pointer.
        return AppDatabase::isValidUserGuid(text) ? std::optional<QString>(text) : std::nullopt;
    } catch (const std::exception& e) {
        logFailure("Impossibile leggere current_user.json: ", QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void writePointer(const QString& guid) {
    try {
        makePrivateDirectory(AppDatabase::appDataDirectory());
        writeFileAtomically(pointerPath(), compactJsonText(Json{{"guid", toJsonString(guid)}}).toUtf8(),
                            FileAccess::ownerOnly);
    } catch (const std::exception& e) {
        logFailure("Impossibile salvare current_user.json: ", QString::fromUtf8(e.what()));
    }
}

void deletePointer() {
    QFile file(pointerPath());
    if (file.exists() && !file.remove())
        logFailure("Impossibile eliminare current_user.json: ", file.errorString());
}

} // namespace

// ---- reading ----

void SettingsStore::load() {
    m_currentUserGuid = readPointer();
    // Without a session this start works in the anonymous workspace, so it takes the anonymous
    // settings too and leaves the user's, open tabs and all, for the start that has the session again.
    if (m_currentUserGuid && (!QFileInfo::exists(filePath()) || !hasSession(*m_currentUserGuid)))
        m_currentUserGuid.reset();
    readFile();
    // A session found in the anonymous settings belongs to a user: what was just read becomes that
    // user's settings, and the pointer sends the next start to them. Without a token, a user and a
    // valid guid the anonymous workspace stays.
    if (!m_currentUserGuid && m_authToken && m_authUser) {
        const auto guid = m_authUser->find("guid");
        if (guid != m_authUser->end() && guid->is_string()) {
            const QString text = fromJsonString(guid->get<std::string>());
            if (AppDatabase::isValidUserGuid(text))
                adoptUser(text);
        }
    }
}

// The guid changes first, so that save writes to the user's directory and entry. The pointer
// follows the file because load drops a pointer whose settings file is missing.
void SettingsStore::adoptUser(const QString& guid) {
    m_currentUserGuid = guid;
    save();
    writePointer(guid);
}

// A session is a user object in the file plus a non-empty token, either in the file or in the
// user's credential entry. A file that is missing or cannot be parsed counts as no session and
// stays where it is, since only readFile sets damaged files aside.
bool SettingsStore::hasSession(const QString& guid) {
    const QString path = AppDatabase::dataDirectory(guid) + QLatin1Char('/') + settingsFileName;
    const auto isText = [](const Json& json, const char* key) {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() && !found->get<std::string>().empty();
    };
    try {
        const Json json = readJsonFile(path);
        if (!json.is_object() || !json.contains("authUser") || !json["authUser"].is_object())
            return false;
        if (isText(json, "authToken"))
            return true;
        const CredentialStore::Result stored = m_credentials.read(guid);
        if (stored.status == CredentialStore::Status::unavailable) {
            // The session is in a store this run cannot reach: the user is told so.
            logFailure(secretsReadPrefix, stored.error);
            m_credentialStoreUnusable = true;
            tellSecretsInMemoryOnly();
        }
        return stored.status == CredentialStore::Status::ok &&
               isText(parseJsonText(stored.value), "authToken");
    } catch (const std::exception&) {
        return false;
    }
}

void SettingsStore::readFile() {
    const QString path = filePath();
    // Secrets remembered from an earlier file are dropped in any case. Without a file the other
    // values in force stay as they are and the credential store is not asked.
    m_fileSecrets = Json::object();
    if (!QFileInfo::exists(path))
        return;
    try {
        Json json = readJsonFile(path);
        if (!json.is_object())
            throw FormatError(QStringLiteral("not a JSON object"));
        // Taken before addStoredSecrets mixes in the store's values: afterwards nothing would tell
        // which secrets the file itself still holds.
        for (const char* key : {"authToken", "oauthRefresh"}) {
            if (json.contains(key))
                m_fileSecrets[key] = json[key];
        }
        // Ties those secrets to this workspace, so that after a switch they are not written to
        // another user's file.
        m_fileSecretsEntry = credentialEntry();
        addStoredSecrets(json);
        // A throw part way leaves the fields already applied; the rest keep their previous values.
        applyJson(json);
    } catch (const std::exception& e) {
        // The next save writes the values in force over it: the user's file is kept beside it first.
        QString kept;
        try {
            kept = QStringLiteral(" (kept as ") + keepDamagedAside(path) + QLatin1Char(')');
        } catch (const std::exception& moveFailure) {
            kept = QStringLiteral(" (") + QString::fromUtf8(moveFailure.what()) + QLatin1Char(')');
        }
        logFailure(readPrefix, QString::fromUtf8(e.what()) + kept);
    }
}

void SettingsStore::addStoredSecrets(Json& json) {
    // A secret in the file wins over the stored one: with only authToken in the file, just
    // oauthRefresh comes from the store. With both there, the store is not asked.
    if (json.contains("authToken") && json.contains("oauthRefresh"))
        return;
    const QString entry = credentialEntry();
    const CredentialStore::Result stored = m_credentials.read(entry);
    switch (stored.status) {
    case CredentialStore::Status::notFound:
        // An empty text records that the store holds nothing. It equals the payload of a workspace
        // without secrets and so spares storeSecrets a pointless removal.
        m_knownSecrets.insert(entry, QString());
        return;
    case CredentialStore::Status::unavailable:
        logFailure(secretsReadPrefix, stored.error);
        m_credentialStoreUnusable = true;
        tellSecretsInMemoryOnly();
        return;
    case CredentialStore::Status::ok:
        break;
    }
    try {
        const Json secrets = parseJsonText(stored.value);
        if (!secrets.is_object())
            throw FormatError(QStringLiteral("the stored secrets are not a JSON object"));
        for (const char* key : {"authToken", "oauthRefresh"}) {
            if (!json.contains(key) && secrets.contains(key))
                json[key] = secrets[key];
        }
        m_knownSecrets.insert(entry, stored.value);
    } catch (const std::exception& e) {
        // An unreadable entry of ours is replaced by the next save.
        logFailure(secretsReadPrefix, QString::fromUtf8(e.what()));
    }
}

void SettingsStore::applyJson(const Json& json) {
    // A missing key leaves its field as it was, on a switch the previous workspace's value, except
    // that activeTab and showVariableNames fall back to none and false. A wrong type is passed
    // over in the same way, but text in place of a size, or a window object without its
    // rectangles, throws.
    if (const auto window = json.find("window"); window != json.end() && window->is_object())
        m_window = WindowSettings::fromJson(*window);
    readReal(json, "sidebarWidth", m_sidebarWidth);
    readReal(json, "responseHeight", m_responseHeight);
    readReal(json, "rightPanelWidth", m_rightPanelWidth);
    if (const auto theme = json.find("themeMode"); theme != json.end() && theme->is_string()) {
        const QString name = fromJsonString(theme->get<std::string>());
        if (isAppThemeIdName(name))
            m_themeMode = name;
    }
    if (const auto language = json.find("language"); language != json.end() && language->is_string())
        m_language = fromJsonString(language->get<std::string>());
    if (const auto tabs = json.find("openTabs"); tabs != json.end() && tabs->is_array())
        m_openTabs = textsOf(*tabs);
    const auto active = json.find("activeTab");
    m_activeTab = active != json.end() && active->is_string()
                      ? std::optional<QString>(fromJsonString(active->get<std::string>()))
                      : std::nullopt;
    // Fractions are cut and the result is kept within 1 to 999: 2.9 gives 2, 0 gives 1 and 5000
    // gives 999.
    if (const auto flex = json.find("keyColumnFlex"); flex != json.end() && flex->is_number()) {
        // Clamped before the conversion, so that a huge number cannot overflow the integer.
        m_keyColumnFlex = static_cast<int>(std::clamp(std::trunc(flex->get<double>()), 1.0, 999.0));
    }
    const auto showNames = json.find("showVariableNames");
    m_showVariableNames = showNames != json.end() && showNames->is_boolean() && showNames->get<bool>();
    if (const auto collapsed = json.find("collapsedNodes");
        collapsed != json.end() && collapsed->is_array()) {
        m_collapsedNodes = textsOf(*collapsed);
        m_collapsedNodes.removeDuplicates();
    }
    if (const auto views = json.find("requestViews"); views != json.end() && views->is_object()) {
        JsonObjectBuilder kept; // one entry per request: no scan of the others for each
        for (const auto& [id, view] : views->items()) {
            // setRequestView indexes into these entries by key, which throws on a value that is
            // neither an object nor null.
            if (view.is_object())
                kept.set(id, view);
        }
        m_requestViews = kept.take();
    }
    if (const auto refresh = json.find("oauthRefresh"); refresh != json.end() && refresh->is_object()) {
        m_oauthRefresh.clear();
        for (const auto& [keyHash, token] : refresh->items()) {
            if (token.is_string())
                m_oauthRefresh.insert(fromJsonString(keyHash), fromJsonString(token.get<std::string>()));
        }
    }
    const auto token = json.find("authToken");
    const auto user = json.find("authUser");
    // Token and user are taken together or not at all. toJson leaves a token out of the file once
    // the store has it, so it then arrives here through addStoredSecrets.
    if (token != json.end() && token->is_string() && !token->get<std::string>().empty() &&
        user != json.end() && user->is_object()) {
        m_authToken = fromJsonString(token->get<std::string>());
        m_authUser = *user;
    }
}

// ---- writing ----

Json SettingsStore::toJson() const {
    Json json;
    // Unset values are written as null. The secrets have no line here: only addFileSecretsInForce
    // puts any into the text.
    json["window"] = m_window ? m_window->toJson() : Json(nullptr);
    json["sidebarWidth"] = m_sidebarWidth;
    json["responseHeight"] = m_responseHeight;
    json["rightPanelWidth"] = m_rightPanelWidth;
    json["themeMode"] = toJsonString(m_themeMode);
    json["language"] = m_language ? Json(toJsonString(*m_language)) : Json(nullptr);
    json["openTabs"] = Json::array();
    for (const auto& id : m_openTabs)
        json["openTabs"].push_back(toJsonString(id));
    json["activeTab"] = m_activeTab ? Json(toJsonString(*m_activeTab)) : Json(nullptr);
    json["keyColumnFlex"] = m_keyColumnFlex;
    json["authUser"] = m_authUser ? *m_authUser : Json(nullptr);
    json["showVariableNames"] = m_showVariableNames;
    json["requestViews"] = m_requestViews;
    json["collapsedNodes"] = Json::array();
    for (const auto& key : m_collapsedNodes)
        json["collapsedNodes"].push_back(toJsonString(key));
    addFileSecretsInForce(json);
    return json;
}

void SettingsStore::addFileSecretsInForce(Json& json) const {
    // Secrets that the file already held stay in it until the store has them; a secret that was
    // not in the file is not added. After a switch to another workspace the entry differs and
    // nothing is written.
    if (m_fileSecrets.empty() || m_fileSecretsEntry != credentialEntry())
        return;
    // Only values still in force: a session signed out or a login forgotten is not written back.
    const auto token = m_fileSecrets.find("authToken");
    if (token != m_fileSecrets.end() && token->is_string() && m_authToken &&
        fromJsonString(token->get<std::string>()) == *m_authToken)
        json["authToken"] = *token;
    const auto refresh = m_fileSecrets.find("oauthRefresh");
    if (refresh == m_fileSecrets.end() || !refresh->is_object())
        return;
    Json kept = Json::object();
    // If the file held logins A and B and the token of B has been renewed since, only A is written
    // back.
    for (const auto& [keyHash, value] : refresh->items()) {
        const auto inForce = m_oauthRefresh.constFind(fromJsonString(keyHash));
        if (value.is_string() && inForce != m_oauthRefresh.cend() &&
            *inForce == fromJsonString(value.get<std::string>()))
            kept[keyHash] = value;
    }
    if (!kept.empty())
        json["oauthRefresh"] = std::move(kept);
}

// Only what the store has confirmed or returned counts as stored: the known text must equal the
// payload of this moment. fileText calls this before toJson, so the text being built already
// leaves the secrets out.
void SettingsStore::forgetFileSecretsOnceStored() {
    if (m_fileSecrets.empty() || m_fileSecretsEntry != credentialEntry())
        return;
    const auto known = m_knownSecrets.constFind(m_fileSecretsEntry);
    if (known != m_knownSecrets.cend() && *known == secretsPayload())
        m_fileSecrets = Json::object();
}

namespace {

// Logs what went wrong; whether the file was written.
bool writeSettings(const QString& directory, const QString& path, const QByteArray& text) {
    try {
        makePrivateDirectory(directory);
        writeFileAtomically(path, text, FileAccess::ownerOnly);
        return true;
    } catch (const std::exception& e) {
        logFailure(savePrefix, QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace

std::optional<QByteArray> SettingsStore::fileText() {
    forgetFileSecretsOnceStored();
    try {
        // With replace, invalid UTF-8 becomes U+FFFD instead of making dump throw.
        return QByteArray::fromStdString(toJson().dump(2, ' ', false, Json::error_handler_t::replace) + '\n');
    } catch (const std::exception& e) {
        logFailure(savePrefix, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void SettingsStore::save() {
    // A background write still under way must end first, or its older text could replace the one
    // written here.
    awaitWrite();
    const std::optional<QByteArray> text = fileText();
    if (text && writeSettings(AppDatabase::dataDirectory(m_currentUserGuid), filePath(), *text))
        storeSecrets();
}

void SettingsStore::saveInBackground() {
    const std::optional<QByteArray> text = fileText();
    if (!text)
        return;
    // Directory, path and text are worked out on this thread and copied into the task, so later
    // setters and user switches do not reach it.
    m_write = QtConcurrent::run(&m_writer, writeSettings, AppDatabase::dataDirectory(m_currentUserGuid),
                                filePath(), *text);
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // When a later write has started meanwhile, the secrets wait for that one.
        if (m_write.isValid() && m_write.isFinished())
            awaitWrite();
    });
    // Set after the connection, so that a write that has already finished is still reported.
    watcher->setFuture(m_write);
}

void SettingsStore::awaitWrite() {
    if (!m_write.isValid())
        return;
    // Blocks until the worker is done. The secrets follow only a written file, because hasSession
    // looks for a token only where the file has a user object.
    const bool written = m_write.result();
    m_write = QFuture<bool>();
    if (written)
        storeSecrets();
}

void SettingsStore::flush() {
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
    awaitWrite();
    // The done callbacks can run during this wait, and one that confirms secrets still kept in the
    // file starts the timer again. With the payload unchanged, the second save finds it known and
    // starts no new store write.
    m_credentials.waitForPending(secretsWaitMs);
    // Secrets confirmed meanwhile leave the file now.
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
}

QString SettingsStore::credentialEntry() const {
    return m_currentUserGuid ? *m_currentUserGuid : anonymousEntry;
}

QString SettingsStore::secretsPayload() const {
    // An empty text means that there is nothing to keep, and storeSecrets then removes the entry.
    // Otherwise both keys are present, with null for a missing token.
    if (!m_authToken && m_oauthRefresh.isEmpty())
        return {};
    Json secrets;
    secrets["authToken"] = m_authToken ? Json(toJsonString(*m_authToken)) : Json(nullptr);
    secrets["oauthRefresh"] = Json::object();
    for (auto it = m_oauthRefresh.cbegin(); it != m_oauthRefresh.cend(); ++it)
        secrets["oauthRefresh"][toJsonString(it.key())] = toJsonString(it.value());
    return compactJsonText(secrets);
}

void SettingsStore::storeSecrets() {
    const QString payload = secretsPayload();
    // A store found unusable is not written to again from here; new secrets stay in memory.
    if (m_credentialStoreUnusable) {
        if (!payload.isEmpty())
            tellSecretsInMemoryOnly();
        return;
    }
    const QString entry = credentialEntry();
    // A write under way decides what the store will hold, so it is compared first. With A known, B
    // pending and A in force again, A differs from B and is written once more; going by the known
    // text alone would leave B in the store.
    const auto pending = m_pendingSecrets.constFind(entry);
    const auto known = m_knownSecrets.constFind(entry);
    if (pending != m_pendingSecrets.cend() ? *pending == payload
                                           : known != m_knownSecrets.cend() && *known == payload)
        return;
    m_pendingSecrets.insert(entry, payload);
    // Entry and payload are copied, as the user and the secrets may have changed before the answer
    // comes. The QPointer covers a SettingsStore destroyed in the meantime.
    auto done = [self = QPointer<SettingsStore>(this), entry,
                 payload](const CredentialStore::Result& result) {
        if (!self)
            return;
        // Only the newest write clears the mark: when B is answered while A waits behind it, A
        // stays pending.
        if (self->m_pendingSecrets.value(entry) == payload)
            self->m_pendingSecrets.remove(entry);
        if (result.status == CredentialStore::Status::ok) {
            self->m_knownSecrets.insert(entry, payload);
            // The store holds what an older file kept: the file is written again without it.
            if (!self->m_fileSecrets.empty() && entry == self->m_fileSecretsEntry)
                self->scheduleSave();
            return;
        }
        // What the entry holds after a failure is unknown, so no later payload may be skipped as
        // already stored.
        self->m_knownSecrets.remove(entry);
        logFailure(secretsSavePrefix, result.error);
        self->m_credentialStoreUnusable = true;
        // A failed removal loses nothing: the user hears of it once there is a secret to keep.
        if (!payload.isEmpty())
            self->tellSecretsInMemoryOnly();
    };
    if (payload.isEmpty())
        m_credentials.remove(entry, std::move(done));
    else
        m_credentials.write(entry, payload, std::move(done));
}

void SettingsStore::tellSecretsInMemoryOnly() {
    if (m_secretsInMemoryOnly)
        return;
    m_secretsInMemoryOnly = true;
    // True means that the settings file itself still holds secrets of this workspace.
    emit secretStoreUnavailable(!m_fileSecrets.empty() && m_fileSecretsEntry == credentialEntry());
}

// ---- setters ----

void SettingsStore::setWindow(const WindowSettings& window) {
    m_window = window;
    scheduleSave();
}

void SettingsStore::setSidebarWidth(double width) {
    m_sidebarWidth = width;
    scheduleSave();
}

void SettingsStore::setRightPanelWidth(double width) {
    m_rightPanelWidth = width;
    scheduleSave();
}

void SettingsStore::setThemeMode(const QString& themeMode) {
    m_themeMode = themeMode;
    scheduleSave();
}

void SettingsStore::setLanguage(const QString& language) {
    m_language = language;
    scheduleSave();
}

void SettingsStore::setOpenTabs(const QStringList& openTabs, const std::optional<QString>& activeTab) {
    m_openTabs = openTabs;
    m_activeTab = activeTab;
    scheduleSave();
}

void SettingsStore::setKeyColumnFlex(int flex) {
    m_keyColumnFlex = flex;
    scheduleSave();
}

void SettingsStore::setShowVariableNames(bool show) {
    m_showVariableNames = show;
    scheduleSave();
}

// Keeps one JSON object per request id. An empty optional leaves the saved value alone: tab 2
// without a height changes only the tab.
void SettingsStore::setRequestView(const QString& requestId, std::optional<int> tab,
                                   std::optional<double> height) {
    const std::string id = toJsonString(requestId);
    if (!m_requestViews.contains(id))
        m_requestViews[id] = Json::object();
    if (tab)
        m_requestViews[id]["tab"] = *tab;
    if (height)
        m_requestViews[id]["height"] = *height;
    scheduleSave();
}

void SettingsStore::forgetRequestView(const QString& requestId) {
    if (m_requestViews.erase(toJsonString(requestId)) > 0)
        scheduleSave();
}

void SettingsStore::setNodeCollapsed(const QString& nodeKey, bool collapsed) {
    // Doing nothing when the state already matches keeps a key in the list at most once and avoids
    // a needless write.
    const bool present = m_collapsedNodes.contains(nodeKey);
    if (collapsed == present)
        return;
    if (collapsed)
        m_collapsedNodes.append(nodeKey);
    else
        m_collapsedNodes.removeAll(nodeKey);
    scheduleSave();
}

void SettingsStore::setCollapsedNodes(const QStringList& nodeKeys) {
    m_collapsedNodes = nodeKeys;
    m_collapsedNodes.removeDuplicates();
    scheduleSave();
}

void SettingsStore::setOAuthRefresh(const QString& keyHash, const std::optional<QString>& refreshToken) {
    // No token means that the login is forgotten. Once the last login and the session are gone,
    // secretsPayload is empty and the next save removes the credential entry.
    if (!refreshToken) {
        if (m_oauthRefresh.remove(keyHash) > 0)
            scheduleSave();
        return;
    }
    const auto stored = m_oauthRefresh.constFind(keyHash);
    if (stored != m_oauthRefresh.cend() && *stored == *refreshToken)
        return;
    m_oauthRefresh.insert(keyHash, *refreshToken);
    scheduleSave();
}

void SettingsStore::setAuth(const QString& token, const Json& user) {
    // The user goes to the settings file and the token to the credential store. They are set as a
    // pair because applyJson accepts them only together.
    m_authToken = token;
    m_authUser = user;
    scheduleSave();
}

void SettingsStore::clearAuth() {
    m_authToken.reset();
    m_authUser.reset();
    scheduleSave();
}

// ---- directory switches ----

void SettingsStore::switchToUser(const QString& guid) {
    if (!AppDatabase::isValidUserGuid(guid))
        return;
    m_saveTimer.stop();
    // readFile may bring in an older session from the user's file or entry, so the one in memory
    // is kept aside and put back before the save.
    const auto token = m_authToken;
    const auto user = m_authUser;
    m_currentUserGuid = guid;
    readFile();
    m_authToken = token;
    m_authUser = user;
    save();
    writePointer(guid);
}

void SettingsStore::switchToAnonymous() {
    m_saveTimer.stop();
    // This save still goes to the user's file and entry, with the user's logins.
    save();
    // The logins belong to the user: cleared after that save and before the next, they stay in the
    // user's entry and out of the anonymous one.
    m_oauthRefresh.clear();
    m_currentUserGuid.reset();
    // Carries the values still in memory, widths and tabs among them, over to the anonymous file.
    save();
    deletePointer();
}

} // namespace orvella
