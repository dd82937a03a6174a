#pragma once

#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <optional>

namespace orvella {

class CredentialStore;

// The saved window geometry: the window rectangle and the visible area of the display that held
// the window's centre when it was captured.
struct WindowSettings {
    QRectF bounds;
    QRectF screen;

    nlohmann::ordered_json toJson() const;
    // Needs four numbers for the window and a "screen" object of four numbers; throws otherwise.
    static WindowSettings fromJson(const nlohmann::ordered_json& json);

    bool operator==(const WindowSettings&) const = default;
};

// The user's preferences, kept in memory and written to settings.json of the data directory in force
// 300 ms after the last change. The session token and the remembered refresh tokens go to the
// credential store, one entry per data directory, never into the file.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    static constexpr int saveDelayMs = 300;

    explicit SettingsStore(CredentialStore& credentials, QObject* parent = nullptr);

    // Start-up reading: pointer file, settings file, adoption of a session found in the anonymous
    // settings.
    void load();
    // Writes settings.json of the directory in force now, after any write still running in the background.
    void save();
    // When a save is pending: cancels it and writes at once. Waits for the background write and for
    // secrets still being stored.
    void flush();
    QString filePath() const;

    void setWindow(const WindowSettings& window);
    void setSidebarWidth(double width);
    void setRightPanelWidth(double width);
    void setThemeMode(const QString& themeMode);
    void setLanguage(const QString& language);
    void setOpenTabs(const QStringList& openTabs, const std::optional<QString>& activeTab);
    void setKeyColumnFlex(int flex);
    void setShowVariableNames(bool show);
    void setRequestView(const QString& requestId, std::optional<int> tab = std::nullopt,
                        std::optional<double> height = std::nullopt);
    void forgetRequestView(const QString& requestId);
    void setNodeCollapsed(const QString& nodeKey, bool collapsed);
    void setCollapsedNodes(const QStringList& nodeKeys);
    void setOAuthRefresh(const QString& keyHash, const std::optional<QString>& refreshToken);
    void setAuth(const QString& token, const nlohmann::ordered_json& user);
    void clearAuth();

    // Sign-in: makes the user's directory current and writes the pointer file.
    void switchToUser(const QString& guid);
    // Sign-out: writes the preferences in force as the anonymous settings and deletes the pointer file.
    void switchToAnonymous();

    const std::optional<WindowSettings>& window() const { return m_window; }
    double sidebarWidth() const { return m_sidebarWidth; }
    double responseHeight() const { return m_responseHeight; }
    double rightPanelWidth() const { return m_rightPanelWidth; }
    const QString& themeMode() const { return m_themeMode; }
    const std::optional<QString>& language() const { return m_language; }
    const QStringList& openTabs() const { return m_openTabs; }
    const std::optional<QString>& activeTab() const { return m_activeTab; }
    int keyColumnFlex() const { return m_keyColumnFlex; }
    const std::optional<QString>& authToken() const { return m_authToken; }
    const std::optional<nlohmann::ordered_json>& authUser() const { return m_authUser; }
    // Keys of collapsed tree nodes, each once, in insertion order.
    const QStringList& collapsedNodes() const { return m_collapsedNodes; }
    // Request id -> object with "tab" and/or "height".
    const nlohmann::ordered_json& requestViews() const { return m_requestViews; }
    bool showVariableNames() const { return m_showVariableNames; }
    const QMap<QString, QString>& oauthRefresh() const { return m_oauthRefresh; }
    const std::optional<QString>& currentUserGuid() const { return m_currentUserGuid; }

    // True once the credential store could not be read, or could not take secrets that need keeping:
    // they live in memory for the rest of the run (the user is to be told once), except those an older
    // settings file held, which it keeps until the store takes them.
    bool secretsInMemoryOnly() const { return m_secretsInMemoryOnly; }

signals:
    // Emitted once, when secrets start living in memory only; `keptInFile` when the settings file keeps
    // holding those it had.
    void secretStoreUnavailable(bool keptInFile);

private:
    void scheduleSave();
    // The saves a change schedules: written on a thread of their own, as flushing the file to the disk
    // can hold its thread for a tenth of a second. The secrets are stored once the file is written.
    void saveInBackground();
    // Waits for the background write, if one is running, and stores the secrets after it.
    void awaitWrite();
    // Reads settings.json of the directory in force; a file that cannot be read is moved aside, under a
    // dated name, before anything overwrites it.
    void readFile();
    // A session token (in the credential store, or in a file written before it) and a user record are
    // kept for that user.
    bool hasSession(const QString& guid);
    void applyJson(const nlohmann::ordered_json& json);
    void addStoredSecrets(nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    void addFileSecretsInForce(nlohmann::ordered_json& json) const;
    // Drops the secrets an older file held once the credential store is known to hold them.
    void forgetFileSecretsOnceStored();
    // The file's text; none, the failure logged, when it cannot be made.
    std::optional<QByteArray> fileText();
    void storeSecrets();
    QString secretsPayload() const;
    QString credentialEntry() const;
    void tellSecretsInMemoryOnly();
    void adoptUser(const QString& guid);

    CredentialStore& m_credentials;
    QTimer m_saveTimer;
    // One thread, so that the writes land in the order of the saves.
    QThreadPool m_writer;
    // Whether the last background write succeeded.
    QFuture<bool> m_write;

    std::optional<WindowSettings> m_window;
    double m_sidebarWidth = 260.0;
    double m_responseHeight = 320.0;
    double m_rightPanelWidth = 340.0;
    QString m_themeMode = QStringLiteral("light");
    std::optional<QString> m_language;
    QStringList m_openTabs;
    std::optional<QString> m_activeTab;
    int m_keyColumnFlex = 500;
    std::optional<QString> m_authToken;
    std::optional<nlohmann::ordered_json> m_authUser;
    QStringList m_collapsedNodes;
    nlohmann::ordered_json m_requestViews = nlohmann::ordered_json::object();
    bool m_showVariableNames = false;
    QMap<QString, QString> m_oauthRefresh;
    std::optional<QString> m_currentUserGuid;

    // What each credential entry is known to hold ("" for no entry), as the store confirmed it; an entry
    // missing here is unknown.
    QHash<QString, QString> m_knownSecrets;
    // The last content handed to the store for an entry and not answered yet.
    QHash<QString, QString> m_pendingSecrets;
    // "authToken" and "oauthRefresh" as the settings file of m_fileSecretsEntry held them (written before
    // secrets moved to the credential store): kept in that file, as far as still in force, until the
    // store has confirmed it holds them.
    nlohmann::ordered_json m_fileSecrets = nlohmann::ordered_json::object();
    QString m_fileSecretsEntry;
    // Set after a failed read or write: no credential entry is replaced or removed for the rest of the run.
    bool m_credentialStoreUnusable = false;
    bool m_secretsInMemoryOnly = false;
};

} // namespace orvella
