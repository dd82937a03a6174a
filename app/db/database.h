#pragma once

#include "models/collection.h"
#include "models/errors.h"
#include "models/folder.h"
#include "models/history_entry.h"
#include "models/saved_request.h"
#include "models/variable.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace orvella {

// An SQLite failure, with the engine's own text.
class DatabaseError : public AppError {
public:
    using AppError::AppError;
};

// The file is not a database, or its contents are corrupt.
class DamagedDatabaseError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The workspace database of one data directory (anonymous or one signed-in user). Each instance
// owns its own connection; it is opened once, and a closed instance is not reopened.
class AppDatabase {
public:
    static constexpr int schemaVersion = 5;

    AppDatabase();
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // $HOME/.local/share/<identifier> (Library/Application Support on macOS); "." when HOME is unset.
    static QString appDataDirectory();
    // appDataDirectory for none, else its sub-directory named by the guid. A guid that is not 36
    // hexadecimal digits and hyphens raises StateError and never becomes a path.
    static QString dataDirectory(const std::optional<QString>& userGuid);
    static bool isValidUserGuid(const QString& userGuid);
    // orvella.db in dataDirectory(userGuid).
    static QString databasePath(const std::optional<QString>& userGuid);
    // What goes with a database file, appended to its path: its journals.
    static QStringList companionSuffixes();
    // The workspaces hold request secrets: appDataDirectory and everything in it are made readable by
    // their owner alone, also when an earlier version left them open. Failures are logged.
    static void restrictDataDirectories();

    void open(const std::optional<QString>& userGuid = std::nullopt);
    // A further connection to a database file that another instance has open: a worker thread makes
    // and uses one of its own.
    void openExisting(const QString& path);
    void close();
    // The file this instance was opened on.
    const QString& path() const { return m_path; }
    bool isOpen() const { return m_db.isValid(); }

    QList<Collection> loadCollections();
    QList<Folder> loadFolders();
    QList<SavedRequest> loadRequests();
    // The ids of the stored requests in the order of loadRequests.
    QStringList loadRequestIds();
    // Whether loadRequests lists `a` before `b`: by sort order, then by name with only ASCII letters
    // folded (SQLite's NOCASE). Requests that tie come in no fixed order.
    static bool listedBefore(const SavedRequest& a, const SavedRequest& b);
    static bool listedBeforeShared(const std::shared_ptr<SavedRequest>& a,
                                   const std::shared_ptr<SavedRequest>& b) {
        return listedBefore(*a, *b);
    }
    // The stored requests with these ids, in no particular order; ids not stored are left out.
    QList<SavedRequest> loadRequests(const QStringList& ids);
    QList<Variable> loadVariables();

    void saveCollection(const Collection& collection);
    void saveFolder(const Folder& folder);
    void saveRequest(const SavedRequest& request);
    void saveVariable(const Variable& variable);

    void deleteCollection(const QString& id);
    void deleteFolder(const QString& id);
    void deleteRequest(const QString& id);
    void deleteVariable(const QString& id);

    // Runs `work` as one transaction: committed when it returns, rolled back when it throws.
    void transaction(const std::function<void()>& work);

    // Stores records whose ids are not in the database yet, as one transaction, through one prepared
    // INSERT per table reused for all of its rows. A failure writes nothing.
    void insertNew(const QList<Collection>& collections, const QList<Folder>& folders,
                   const QList<SavedRequest>& requests, const QList<Variable>& variables);

    // One transaction: for each partial row, UPDATE table SET <its columns> WHERE id = <its "id">.
    // Table and column names must be those of the schema (else StateError); a NULL value is written
    // for an invalid QVariant.
    void updateRows(const QString& table, const QList<QVariantMap>& rows);

    // How many entries of one request the history keeps.
    static constexpr int historyLimit = 50;

    // Inserts the entry, then keeps only the historyLimit entries of its request added last: the order
    // of sending, whatever the clock said.
    void addHistory(const HistoryEntry& entry);
    // The light columns of the historyLimit newest entries, newest first: an older file may hold more.
    // Here and in the other loads, a stored row that cannot be read is logged once with its table and
    // id, left out of the result and left untouched in the file.
    QList<HistoryEntry> loadHistoryList(const QString& requestId);
    std::optional<HistoryEntry> loadHistoryEntry(const QString& entryId);
    void deleteHistoryEntry(const QString& entryId);
    void clearHistory(const QString& requestId);

    // Moves the anonymous workspace into this (a signed-in user's) database, with the history of its
    // requests, when it holds more than the default collection. Rows whose collection or folder is
    // gone stay behind in the anonymous file and are logged. True when data was moved.
    bool importLocalData();

    // How many distinct stored rows the loads have left out as unreadable so far.
    int unreadableRowCount() const { return int(m_unreadableRows.size()); }

private:
    template <typename Record> QList<Record> readAll(const QString& table, const QList<QVariantMap>& rows);
    QSqlDatabase& connection();
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});
    // Runs a statement that returns no rows through one prepared query per statement text, kept for
    // the connection's life: imports and sync write thousands of rows through the same few
    // statements. Gives the number of rows changed.
    int write(const QString& sql, const QVariantList& values);
    QList<QVariantMap> selectRows(const QString& sql, const QVariantList& values = {});
    void runScript(const QString& asset, bool tolerant);
    void openAndMigrate(const QString& path);
    void upsert(const QString& table, const QVariantMap& row);
    void deleteById(const QString& table, const QString& id);
    qint64 legacyCount(const QString& table);
    void copyLegacyRows();
    void dropMovedLegacyRows();

    QString m_connectionName;
    QString m_path;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
    // "table/id" of each row a load could not read.
    QSet<QString> m_unreadableRows;
};

} // namespace orvella
