#pragma once

#include "db/queued_file_writer.h"
#include "state/record_texts.h"
#include "state/sync_hashes.h"
#include "state/synced_items.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvella {

class AppState;
class AuthController;
class CredentialStore;

enum class SyncStatus { signedOut, checking, needsSetup, locked, ready, syncing };

// "SyncStatus." followed by the value's name.
QString syncStatusText(SyncStatus status);

// Keeps the signed-in user's requests and variables in step with the account service, end to end
// encrypted: follows the account controller, holds the sync keys, the cursor and the per-item hashes,
// and runs a pass at once and then periodically once the data key is known. Notifies with changed().
class SyncController : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;

    static constexpr int minimumIntervalSeconds = 15;
    static constexpr int maximumIntervalSeconds = 86400;
    static constexpr int pushChunkSize = 100;

    // The data key of each user is filed in `credentials`, never in the sync state file.
    SyncController(AuthController& auth, AppState& app, CredentialStore& credentials,
                   QObject* parent = nullptr);
    // Waits for the last save of the sync state to be on disk.
    ~SyncController() override;
    // Returns once the saves of the sync state asked for so far are on disk.
    void flush() { m_fileWriter.flush(); }

    SyncStatus status() const { return m_status; }
    // Translation key of the last failure.
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QDateTime>& lastSync() const { return m_lastSync; }
    int syncIntervalSeconds() const { return m_syncIntervalSeconds; }
    // Pulled items that the last pass could not apply and went past (each one is logged).
    int skippedItems() const { return m_skippedItems; }
    bool timerRunning() const { return m_timer.isActive(); }

    // Fetches the key record and sets the status. The future fails only on a failure that is not the
    // service's.
    QFuture<void> refresh();
    // Turns sync on for the account; gives the new recovery code. Failures change nothing.
    QFuture<QString> setup(const QString& passphrase);
    // Unwrap the data key; SyncWrongKeyException for a wrong passphrase or code.
    QFuture<void> unlockWithPassphrase(const QString& passphrase);
    QFuture<void> unlockWithRecovery(const QString& code);
    // One pass, unless one runs, no data key is known, the workspace is switching or nobody is signed
    // in. Never fails: the outcome is in status() and error().
    QFuture<void> sync();

    // SHA-256 of the payload's compact JSON text, 64 lower-case hexadecimal digits.
    static QString _hash(const Json& payload);

signals:
    void changed();

private:
    using Done = std::function<void(std::exception_ptr)>;
    using DataDone = std::function<void(std::optional<Json>, std::exception_ptr)>;

    // One record (collection, folder, request or variable) as a version of it reads: its id, the hash of
    // its encoded row and that row.
    struct RecordState {
        QString id;
        QString hash;
        std::string text;
    };
    using RecordStates = QList<RecordState>;
    // A record's encoded row (lean, compact) and its hash; `version` changes whenever it is made anew.
    struct RowText {
        std::string text;
        QString hash;
        quint64 version = 0;
    };
    // The payload members of a folder: "folder" and, when it has ancestors, "folder_path", each with its
    // leading comma; and each folder record they carry.
    struct FolderMembers {
        std::string text;
        RecordStates records;
        quint64 version = 0;
    };
    // An item's local payload, as the texts it is joined from, with its hash.
    struct LocalItem {
        const RowText* collection = nullptr; // none for a global variable
        QString collectionId;
        const FolderMembers* folder = nullptr;
        const RowText* row = nullptr; // the request or the variable
        bool variable = false;
        QString hash;
    };
    // The hash of an item's payload, kept while the versions of the texts it was joined from stay.
    struct ItemHash {
        quint64 collection = 0;
        quint64 folder = 0;
        quint64 row = 0;
        QString hash;
    };
    struct PushEntry {
        QString guid;
        std::optional<std::string> payload; // compact JSON text; none: a deletion
        bool variable = false;
        QString hash;
        RecordStates records; // each record it carries
        QString boxHash;      // of the sealed box sent
    };
    struct Index;
    struct Collect;
    struct PageMerge;

    void _onAuthChanged();
    void _loadFile();
    // Writes sync.json in the background when anything in it changed; saves land in the order made.
    void _saveFile();
    // What sync.json holds, taken as it stands when a save is asked for.
    struct FileContent {
        std::optional<QString> cursor;
        SyncHashes::Snapshot hashes;
        SyncHashes::Snapshot records;
        SyncHashes::Snapshot bases;
        SyncHashes::Snapshot ownEdits;
        QStringList heldDeletions;
        void appendJson(QByteArray& out) const;
    };
    QString _file() const;
    QString _keyEntry() const;
    void _call(const QString& name, const Json& body, DataDone done);
    void _applyInterval(std::optional<int> seconds);
    void _startTimer();
    void _keyUnlocked(const QByteArray& key);
    void _sessionEnded();
    void _afterRefusedSetup(std::shared_ptr<QPromise<QString>> promise, std::exception_ptr refusal,
                            quint64 generation);
    // The user whose state is loaded is still the one of that generation.
    bool _sameUser(quint64 generation) const { return generation == m_generation; }

    // The pass.
    void _pull(const QByteArray& dataKey, quint64 generation, bool fromStart, Done done);
    void _push(const QByteArray& dataKey, quint64 generation, Done done);
    void _collectSlice(const QByteArray& dataKey, quint64 generation, std::shared_ptr<Collect> collect,
                       Done done);
    void _pushChunk(const QByteArray& dataKey, quint64 generation, std::shared_ptr<QList<PushEntry>> entries,
                    qsizetype start, Done done);
    void _applyPulledSlice(const QByteArray& dataKey, quint64 generation, std::shared_ptr<const Json> data,
                           std::size_t first, Done done);
    // Merges and writes the page's items from `first` for one slice of time; where the next slice starts,
    // none once all are in.
    std::optional<std::size_t> _applyPulledItems(const QByteArray& dataKey, const Json& data,
                                                 std::size_t first);
    // A pulled item as read, and the hash of its payload as this install builds it from those records.
    struct Pulled {
        std::variant<SyncedRequest, SyncedVariable> item;
        QString hash;
    };
    static Pulled _read(const Json& payload);
    void _mergePulled(PageMerge& page, const QString& guid, Pulled& pulled,
                      const std::optional<LocalItem>& local);
    // Deletions held back while the request had unsaved edits: applied once it is clean and unchanged.
    void _applyHeldDeletions();
    // After a push: the fields of each record the push changed, as this install's own edits.
    void _noteOwnEdits(const RecordState& pushed);
    // Before a pulled record is decided: own edits that the pulled version replaces are told to the user.
    void _checkOwnEdits(const QString& id, const std::string& pulledText,
                        const std::optional<RecordState>& current);
    std::optional<LocalItem> _localItem(const QString& guid, Index& index);
    static std::string _payloadText(const LocalItem& item);
    static RecordStates _recordsOf(const QString& guid, const LocalItem& item);
    const RowText& _collectionRow(const Collection& collection);
    const RowText& _folderRow(const Folder& folder);
    const RowText& _requestRow(const SavedRequest& request);
    const RowText& _variableRow(const Variable& variable);
    const FolderMembers& _folderMembers(const QString& folderId, Index& index);
    RowText _rowText(std::string text);
    // Drops the kept texts: those no pass step asked for since the last call, or all of them.
    void _forgetRowTexts(bool unusedOnly);
    // The pulled item is the very box this install sent last for its guid, with the stored hash still
    // that of its payload: whatever the local state, the pull has nothing to do with it.
    bool _ownEcho(const QString& guid, const Json& item);
    static Json _lean(Json row, const std::string& defaultAuthStorage);
    static SyncedRequest _parse(const Json& payload);
    static SyncedVariable _parseVariable(const Json& payload);

    // Item hashes (per guid) and records (per record id: hash and content) as last synced; all mark the
    // file stale.
    void _setHash(const QString& guid, const QString& hash);
    void _removeHash(const QString& guid);
    void _setRecord(const RecordState& record);
    void _removeRecord(const QString& id);
    void _clearHashes();

    AuthController& m_auth;
    AppState& m_app;
    CredentialStore& m_credentials;

    SyncStatus m_status = SyncStatus::signedOut;
    std::optional<QString> m_error;
    std::optional<QDateTime> m_lastSync;
    std::optional<QString> m_userGuid;
    std::optional<Json> m_keyInfo;
    std::optional<QByteArray> m_dataKey;
    // The data key known to be in the credential store for the loaded user.
    std::optional<QByteArray> m_storedKey;
    std::optional<QString> m_cursor;
    SyncHashes m_hashes;       // per item guid, the hash of its payload as last synced
    SyncHashes m_recordHashes; // per record id (collection, folder, request, variable), as last synced
    // Per record id, its encoded row as last synced: the base of a field-by-field merge.
    SyncHashes m_bases{SyncHashes::ValueForm::json};
    // Requests deleted on the service while they had unsaved edits here.
    QStringList m_heldDeletions;
    // Per record id, the fields this install's pushes changed: an object of each column's encoded
    // value. Kept (and stored, so that a restart keeps it) while only this install's own version comes
    // back, until a version from elsewhere keeps or replaces them.
    SyncHashes m_ownEdits{SyncHashes::ValueForm::json};
    // An item opened with the data key during this run; with none, a page that opens nothing tells of
    // a wrong key.
    bool m_keyOpened = false;
    // Pulled items of the current page that opened, and those that did not.
    int m_pageOpened = 0;
    int m_pageUnopened = 0;
    // The session token the service refused: sync waits for another sign-in.
    std::optional<QString> m_endedSession;
    // The encoded rows of the payloads, kept from pass to pass while their records stay equal.
    RecordTexts<Collection, RowText> m_collectionRows;
    RecordTexts<Folder, RowText> m_folderRows;
    RecordTexts<QList<Folder>, FolderMembers> m_folderMembers; // the folder and its ancestors
    RecordTexts<SavedRequest, RowText> m_requestRows;
    RecordTexts<Variable, RowText> m_variableRows;
    quint64 m_textVersion = 0;
    QHash<QString, ItemHash> m_itemHashes;
    // The last push took every change there was, and the lists have not changed since it looked at
    // them: the next push has nothing to look for. `m_listsUntouched` follows the lists during a push.
    bool m_pushSettled = false;
    bool m_listsUntouched = false;
    // Per guid the box this install sent last and the hash of its payload, until the box comes back.
    struct SentBox {
        QString boxHash;
        QString hash;
    };
    QHash<QString, SentBox> m_sentBoxes;
    // The cursor or a hash changed since sync.json was written, or the file was not read whole.
    bool m_fileStale = false;
    QTimer m_timer;
    bool m_busy = false;
    int m_skippedItems = 0;
    int m_syncIntervalSeconds = 60;
    // Changes with every sign-in of another user and every sign-out; answers of an earlier one are dropped.
    quint64 m_generation = 0;
    // Last, so that it is destroyed first: the saves on their way land while the rest still stands.
    QueuedFileWriter m_fileWriter;
};

} // namespace orvella
