#include "db/database.h"

#include "db/atomic_file.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtConcurrent/QtConcurrentMap>

#include <type_traits>
#include <utility>

namespace orvella {

namespace {

const char* const kDatabaseFile = "orvella.db";

QString notOpenMessage() {
    return QStringLiteral("Database non aperto: chiamare open() prima.");
}

// Identifiers cannot be bound as parameters, so updateRows accepts only the schema's own names.
const QMap<QString, QStringList>& schemaColumns() {
    static const QMap<QString, QStringList> columns{
        {QStringLiteral("collections"), Collection().toMap().keys()},
        {QStringLiteral("folders"), Folder().toMap().keys()},
        {QStringLiteral("requests"), SavedRequest().toMap().keys()},
        {QStringLiteral("variables"), Variable().toMap().keys()},
        {QStringLiteral("request_history"), HistoryEntry().toMap().keys()},
    };
    return columns;
}

QString updateStatement(const QString& table, const QStringList& columns) {
    QStringList assignments;
    for (const QString& column : columns)
        assignments.append(column + QStringLiteral(" = ?"));
    return QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, assignments.join(QStringLiteral(", ")));
}

QString insertStatement(const QString& table, const QStringList& columns) {
    QStringList placeholders;
    placeholders.fill(QStringLiteral("?"), columns.size());
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
}

[[noreturn]] void fail(const QSqlError& error, const QString& sql) {
    const QString text = error.text() + QStringLiteral(" [") + sql + QLatin1Char(']');
    // SQLITE_CORRUPT and SQLITE_NOTADB, also as the base of an extended code.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == 11 || code == 26)
        throw DamagedDatabaseError(text);
    throw DatabaseError(text);
}

// Runs `work` as one transaction: committed when it returns, rolled back when it throws.
template <typename Work> void inTransaction(QSqlDatabase& db, Work&& work) {
    if (!db.transaction())
        fail(db.lastError(), QStringLiteral("BEGIN"));
    try {
        work();
        if (!db.commit())
            fail(db.lastError(), QStringLiteral("COMMIT"));
    } catch (...) {
        db.rollback();
        throw;
    }
}

bool isToleratedMigrationError(const QSqlError& error) {
    const QString text = error.text().toLower();
    return text.contains(QStringLiteral("duplicate column")) ||
           text.contains(QStringLiteral("no such table"));
}

// The driver binds a null QString as NULL; for us it is an empty text. NULL is an invalid QVariant.
QVariant boundValue(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (text.isNull())
        return QString(QLatin1String(""));
    // The driver hands SQLite UTF-16, and SQLite drops a leading U+FEFF of such text as a byte-order
    // mark. One more in front is what it takes off.
    if (text.startsWith(QChar(0xFEFF)))
        return QString(QChar(0xFEFF) + text);
    return value;
}

QString uniqueConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("orvella-db-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

AppDatabase::AppDatabase() = default;

AppDatabase::~AppDatabase() {
    close();
}

QString AppDatabase::appDataDirectory() {
#ifndef Q_OS_MACOS
    // A relative or empty XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(dataHome))
        return QDir::cleanPath(dataHome + QLatin1Char('/') + QStringLiteral(ORVELLA_CONFIG_IDENTIFIER));
#endif
    const QString home =
        qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QStringLiteral(".");
#ifdef Q_OS_MACOS
    const QString base = QStringLiteral("Library/Application Support");
#else
    const QString base = QStringLiteral(".local/share");
#endif
    return QDir::cleanPath(home + QLatin1Char('/') + base + QLatin1Char('/') +
                           QStringLiteral(ORVELLA_CONFIG_IDENTIFIER));
}

bool AppDatabase::isValidUserGuid(const QString& userGuid) {
    // Anchored to the whole text: "$" alone would also accept a trailing line break.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F-]{36}")));
    return form.match(userGuid).hasMatch();
}

void AppDatabase::restrictDataDirectories() {
    for (const QString& path : restrictToOwner(appDataDirectory()))
        qWarning().noquote() << QStringLiteral("Cannot restrict access to ") + path;
}

QString AppDatabase::dataDirectory(const std::optional<QString>& userGuid) {
    if (!userGuid)
        return appDataDirectory();
    if (!isValidUserGuid(*userGuid))
        throw StateError(QStringLiteral("Invalid user id for a data directory"));
    return appDataDirectory() + QLatin1Char('/') + *userGuid;
}

QString AppDatabase::databasePath(const std::optional<QString>& userGuid) {
    return dataDirectory(userGuid) + QLatin1Char('/') + QLatin1String(kDatabaseFile);
}

QStringList AppDatabase::companionSuffixes() {
    return {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
}

void AppDatabase::open(const std::optional<QString>& userGuid) {
    if (isOpen())
        throw StateError(QStringLiteral("Database already open"));
    const QString dir = dataDirectory(userGuid);
    const QString path = databasePath(userGuid);
    makeDataDirectory(dir);
    if (const QFileInfo file(path); file.exists() && !file.isFile())
        throw DataLocationError(DataLocationError::Reason::notAFile, path);
    // An empty file is a new database to SQLite; made here so it is the owner's alone from the start,
    // and its journals, which take the database's mode, too.
    if (QFile file(path); !file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                                       QFile::ReadOwner | QFile::WriteOwner))
        throw DatabaseError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                            file.errorString());
    openAndMigrate(path);
    runScript(QStringLiteral("001_init.sql"), false);
}

void AppDatabase::openExisting(const QString& path) {
    if (isOpen())
        throw StateError(QStringLiteral("Database already open"));
    if (!QFile::exists(path))
        throw DatabaseError(QStringLiteral("No database at ") + path);
    openAndMigrate(path);
}

void AppDatabase::openAndMigrate(const QString& path) {
    m_connectionName = uniqueConnectionName();
    m_path = path;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    try {
        if (!m_db.open())
            fail(m_db.lastError(), QStringLiteral("open ") + path);
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Statements run on the UI thread, and every send writes history: with a write-ahead log a
        // commit does not wait for the disk (only the occasional checkpoint does), a writer on another
        // connection does not hold up readers, and the file stays whole after a crash.
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        QSqlQuery versionQuery = exec(QStringLiteral("PRAGMA user_version"));
        const int version = versionQuery.next() ? versionQuery.value(0).toInt() : 0;
        if (version < schemaVersion) {
            // Create or upgrade as one step, so a failed upgrade leaves the file at its old version.
            inTransaction(m_db, [&] {
                if (version == 0) {
                    runScript(QStringLiteral("001_init.sql"), false);
                } else {
                    if (version < 2)
                        runScript(QStringLiteral("002_sort_order.sql"), false);
                    if (version < 3)
                        runScript(QStringLiteral("003_variable_folder.sql"), false);
                    if (version < 4)
                        runScript(QStringLiteral("004_node_style.sql"), false);
                    runScript(QStringLiteral("005_auth.sql"), true);
                }
                exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
            });
        }
    } catch (...) {
        close();
        throw;
    }
}

void AppDatabase::close() {
    if (!m_db.isValid())
        return;
    m_statements.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// A row that cannot be read stays in the file as it is and out of the lists: one bad row must not
// lock the user out of everything else.
template <typename Record>
QList<Record> AppDatabase::readAll(const QString& table, const QList<QVariantMap>& rows) {
    QList<Record> records;
    records.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        try {
            records.append(Record::fromMap(row));
        } catch (const std::exception& e) {
            const QString id = row.value(QStringLiteral("id")).toString();
            if (!m_unreadableRows.contains(table + QLatin1Char('/') + id)) {
                m_unreadableRows.insert(table + QLatin1Char('/') + id);
                qWarning().noquote() << QStringLiteral("Unreadable row left out: %1 %2: %3")
                                            .arg(table, id, QString::fromUtf8(e.what()));
            }
        }
    }
    return records;
}

QSqlDatabase& AppDatabase::connection() {
    if (!isOpen())
        throw StateError(notOpenMessage());
    return m_db;
}

QSqlQuery AppDatabase::exec(const QString& sql, const QVariantList& values) {
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError(), sql);
    for (const QVariant& value : values)
        query.addBindValue(boundValue(value));
    if (!query.exec())
        fail(query.lastError(), sql);
    return query;
}

int AppDatabase::write(const QString& sql, const QVariantList& values) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        QSqlQuery query(connection());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            fail(query.lastError(), sql);
        found = m_statements.insert(sql, query);
    }
    QSqlQuery& query = *found;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, boundValue(values.at(i)));
    if (!query.exec())
        fail(query.lastError(), sql);
    const int changed = query.numRowsAffected();
    query.finish();
    return changed;
}

QList<QVariantMap> AppDatabase::selectRows(const QString& sql, const QVariantList& values) {
    QSqlQuery query = exec(sql, values);
    QList<QVariantMap> rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), query.isNull(i) ? QVariant() : query.value(i));
        rows.append(row);
    }
    return rows;
}

void AppDatabase::runScript(const QString& asset, bool tolerant) {
    QFile file(QStringLiteral(":/assets/sql/sqlite/") + asset);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Missing schema script ") + asset);
    const QString script = QString::fromUtf8(file.readAll());
    for (const QString& piece : script.split(QLatin1Char(';'))) {
        const QString statement = piece.trimmed();
        if (statement.isEmpty())
            continue;
        QSqlQuery query(connection());
        if (query.exec(statement))
            continue;
        if (tolerant && isToleratedMigrationError(query.lastError()))
            continue;
        fail(query.lastError(), statement);
    }
}

QList<Collection> AppDatabase::loadCollections() {
    return readAll<Collection>(
        QStringLiteral("collections"),
        selectRows(QStringLiteral("SELECT * FROM collections ORDER BY sort_order, name COLLATE NOCASE")));
}

QList<Folder> AppDatabase::loadFolders() {
    return readAll<Folder>(
        QStringLiteral("folders"),
        selectRows(QStringLiteral("SELECT * FROM folders ORDER BY sort_order, name COLLATE NOCASE")));
}

QList<SavedRequest> AppDatabase::loadRequests() {
    return readAll<SavedRequest>(
        QStringLiteral("requests"),
        selectRows(QStringLiteral("SELECT * FROM requests ORDER BY sort_order, name COLLATE NOCASE")));
}

QStringList AppDatabase::loadRequestIds() {
    QSqlQuery query =
        exec(QStringLiteral("SELECT id FROM requests ORDER BY sort_order, name COLLATE NOCASE"));
    QStringList ids;
    while (query.next())
        ids.append(query.value(0).toString());
    return ids;
}

bool AppDatabase::listedBefore(const SavedRequest& a, const SavedRequest& b) {
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    // Code points in order are UTF-8 bytes in order, which is what SQLite compares.
    const auto next = [](const QString& text, qsizetype& at) -> char32_t {
        const QChar c = text.at(at++);
        if (c.isHighSurrogate() && at < text.size() && text.at(at).isLowSurrogate())
            return QChar::surrogateToUcs4(c, text.at(at++));
        const char16_t unit = c.unicode();
        return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.name.size() && j < b.name.size()) {
        const char32_t x = next(a.name, i);
        const char32_t y = next(b.name, j);
        if (x != y)
            return x < y;
    }
    return i == a.name.size() && j < b.name.size();
}

QList<SavedRequest> AppDatabase::loadRequests(const QStringList& ids) {
    // Bounded batches keep each statement well under SQLite's limit on bound values; for many ids one
    // pass over the table is quicker than looking each one up.
    constexpr qsizetype batch = 500;
    if (ids.size() > 2 * batch) {
        const QSet<QString> wanted(ids.cbegin(), ids.cend());
        QList<SavedRequest> requests = readAll<SavedRequest>(
            QStringLiteral("requests"), selectRows(QStringLiteral("SELECT * FROM requests")));
        requests.removeIf([&](const SavedRequest& request) { return !wanted.contains(request.id); });
        return requests;
    }
    QList<SavedRequest> requests;
    requests.reserve(ids.size());
    for (qsizetype start = 0; start < ids.size(); start += batch) {
        const QStringList some = ids.mid(start, batch);
        QStringList marks;
        marks.fill(QStringLiteral("?"), some.size());
        const QVariantList values(some.cbegin(), some.cend());
        requests.append(readAll<SavedRequest>(
            QStringLiteral("requests"),
            selectRows(
                QStringLiteral("SELECT * FROM requests WHERE id IN (%1)").arg(marks.join(QLatin1Char(','))),
                values)));
    }
    return requests;
}

QList<Variable> AppDatabase::loadVariables() {
    return readAll<Variable>(
        QStringLiteral("variables"),
        // Equal names keep one order on every install (the id), so the same one wins everywhere.
        selectRows(QStringLiteral("SELECT * FROM variables ORDER BY name COLLATE NOCASE, id")));
}

void AppDatabase::upsert(const QString& table, const QVariantMap& row) {
    const QStringList columns = row.keys();
    QVariantList values = row.values();
    values.append(row.value(QStringLiteral("id")));
    if (write(updateStatement(table, columns), values) > 0)
        return;
    write(insertStatement(table, columns), row.values());
}

void AppDatabase::saveCollection(const Collection& collection) {
    upsert(QStringLiteral("collections"), collection.toMap());
}

void AppDatabase::saveFolder(const Folder& folder) {
    upsert(QStringLiteral("folders"), folder.toMap());
}

void AppDatabase::saveRequest(const SavedRequest& request) {
    upsert(QStringLiteral("requests"), request.toMap());
}

void AppDatabase::saveVariable(const Variable& variable) {
    upsert(QStringLiteral("variables"), variable.toMap());
}

void AppDatabase::deleteById(const QString& table, const QString& id) {
    write(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table), {id});
}

void AppDatabase::deleteCollection(const QString& id) {
    deleteById(QStringLiteral("collections"), id);
}

void AppDatabase::deleteFolder(const QString& id) {
    deleteById(QStringLiteral("folders"), id);
}

void AppDatabase::deleteRequest(const QString& id) {
    deleteById(QStringLiteral("requests"), id);
}

void AppDatabase::deleteVariable(const QString& id) {
    deleteById(QStringLiteral("variables"), id);
}

void AppDatabase::transaction(const std::function<void()>& work) {
    inTransaction(connection(), work);
}

void AppDatabase::insertNew(const QList<Collection>& collections, const QList<Folder>& folders,
                            const QList<SavedRequest>& requests, const QList<Variable>& variables) {
    // Each table's INSERT is prepared once and kept (write). Making the rows costs about as much as
    // storing them: they are made on the pool's threads first, while nothing is locked yet.
    const auto rowsOf = [](const auto& records) {
        using Record = typename std::decay_t<decltype(records)>::value_type;
        return QtConcurrent::blockingMapped<QList<QVariantMap>>(
            records, [](const Record& record) { return record.toMap(); });
    };
    const QList<QVariantMap> collectionRows = rowsOf(collections);
    const QList<QVariantMap> folderRows = rowsOf(folders);
    const QList<QVariantMap> requestRows = rowsOf(requests);
    const QList<QVariantMap> variableRows = rowsOf(variables);
    const auto insertAll = [this](const QString& table, const QList<QVariantMap>& rows) {
        if (rows.isEmpty())
            return;
        // Every row of a table has the same columns.
        const QString sql = insertStatement(table, rows.first().keys());
        for (const QVariantMap& row : rows)
            write(sql, row.values());
    };
    inTransaction(connection(), [&] {
        insertAll(QStringLiteral("collections"), collectionRows);
        insertAll(QStringLiteral("folders"), folderRows);
        insertAll(QStringLiteral("requests"), requestRows);
        insertAll(QStringLiteral("variables"), variableRows);
    });
}

void AppDatabase::updateRows(const QString& table, const QList<QVariantMap>& rows) {
    QSqlDatabase& db = connection();
    const auto known = schemaColumns().constFind(table);
    if (known == schemaColumns().cend())
        throw StateError(QStringLiteral("Unknown table ") + table);
    for (const QVariantMap& row : rows) {
        for (const QString& column : row.keys())
            if (!known->contains(column))
                throw StateError(QStringLiteral("Unknown column %1 of %2").arg(column, table));
    }

    inTransaction(db, [&] {
        for (const QVariantMap& row : rows) {
            QVariantList values = row.values();
            values.append(row.value(QStringLiteral("id")));
            exec(updateStatement(table, row.keys()), values);
        }
    });
}

void AppDatabase::addHistory(const HistoryEntry& entry) {
    const QVariantMap row = entry.toMap();
    // One commit, not two: the entry and the trim land together, and each send syncs the disk once.
    // Every send writes these two: their statements are prepared once.
    inTransaction(connection(), [&] {
        write(insertStatement(QStringLiteral("request_history"), row.keys()), row.values());
        write(QStringLiteral("DELETE FROM request_history WHERE request_id = ? AND id NOT IN (SELECT id FROM "
                             "request_history WHERE request_id = ? ORDER BY rowid DESC LIMIT ?)"),
              {entry.requestId, entry.requestId, historyLimit});
    });
}

QList<HistoryEntry> AppDatabase::loadHistoryList(const QString& requestId) {
    return readAll<HistoryEntry>(
        QStringLiteral("request_history"),
        selectRows(
            QStringLiteral(
                "SELECT id, request_id, sent_at, method, url, resolved_url, status_code, reason_phrase, "
                "response_size, elapsed_ms, error, body_truncated FROM request_history "
                "WHERE request_id = ? ORDER BY sent_at DESC, rowid DESC LIMIT ?"),
            {requestId, historyLimit}));
}

std::optional<HistoryEntry> AppDatabase::loadHistoryEntry(const QString& entryId) {
    const QList<QVariantMap> rows =
        selectRows(QStringLiteral("SELECT * FROM request_history WHERE id = ? LIMIT 1"), {entryId});
    const QList<HistoryEntry> entries = readAll<HistoryEntry>(QStringLiteral("request_history"), rows);
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

void AppDatabase::deleteHistoryEntry(const QString& entryId) {
    deleteById(QStringLiteral("request_history"), entryId);
}

void AppDatabase::clearHistory(const QString& requestId) {
    exec(QStringLiteral("DELETE FROM request_history WHERE request_id = ?"), {requestId});
}

void AppDatabase::copyLegacyRows() {
    exec(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    exec(QStringLiteral("insert or ignore into collections (id, name, sort_order, icon, color, auth_json) "
                        "select id, name, sort_order, icon, color, auth_json from legacy.collections"));
    // A row goes over only with the collection and folder it belongs to; folders one level per pass,
    // parents first. What is left behind belongs to nothing and is logged.
    const QString folders = QStringLiteral(
        "insert or ignore into folders (id, collection_id, parent_id, name, sort_order, icon, color, "
        "auth_json) select id, collection_id, parent_id, name, sort_order, icon, color, auth_json "
        "from legacy.folders where id not in (select id from main.folders) "
        "and collection_id in (select id from main.collections) "
        "and (parent_id is null or parent_id in (select id from main.folders))");
    while (exec(folders).numRowsAffected() > 0) {
    }
    exec(QStringLiteral(
        "insert or ignore into requests (id, collection_id, folder_id, sort_order, name, method, url, "
        "params_json, headers_json, body_type, body_form_json, body_raw, body_raw_language, auth_json) "
        "select id, collection_id, folder_id, sort_order, name, method, url, params_json, headers_json, "
        "body_type, body_form_json, body_raw, body_raw_language, auth_json from legacy.requests "
        "where collection_id in (select id from main.collections) "
        "and (folder_id is null or folder_id in (select id from main.folders))"));
    exec(QStringLiteral("insert or ignore into variables (id, collection_id, folder_id, name, value) "
                        "select id, collection_id, folder_id, name, value from legacy.variables "
                        "where (collection_id is null or collection_id in (select id from main.collections)) "
                        "and (folder_id is null or folder_id in (select id from main.folders))"));
    // The moved requests keep their ids, so their history stays theirs; added in its old order, which
    // is what the pruning goes by.
    const QString historyColumns = schemaColumns().value(QStringLiteral("request_history")).join(u", ");
    exec(QStringLiteral("insert or ignore into request_history (%1) select %1 from legacy.request_history "
                        "where request_id in (select id from legacy.requests) "
                        "and request_id in (select id from main.requests) order by rowid")
             .arg(historyColumns));

    for (const char* table : {"folders", "requests", "variables"}) {
        QSqlQuery left =
            exec(QStringLiteral("select id from legacy.%1 where id not in (select id from main.%1)")
                     .arg(QLatin1String(table)));
        while (left.next())
            qWarning().noquote() << QStringLiteral(
                                        "Not moved at sign-in, its collection or folder is gone: ") +
                                        QLatin1String(table) + QLatin1Char(' ') + left.value(0).toString();
    }
}

void AppDatabase::dropMovedLegacyRows() {
    exec(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    // What was moved (or already there) leaves the anonymous file. The rows left behind keep their
    // folders, those folders' parents and their collections, so no deletion carries them away.
    exec(QStringLiteral("delete from legacy.variables where id in (select id from main.variables)"));
    exec(QStringLiteral("delete from legacy.requests where id in (select id from main.requests)"));
    exec(QStringLiteral("with recursive kept(id) as ("
                        "select folder_id from legacy.requests where folder_id is not null "
                        "union select folder_id from legacy.variables where folder_id is not null "
                        "union select id from legacy.folders where id not in (select id from main.folders) "
                        "union select f.parent_id from legacy.folders f join kept on f.id = kept.id "
                        "where f.parent_id is not null) "
                        "delete from legacy.folders where id not in (select id from kept)"));
    exec(QStringLiteral(
        "delete from legacy.collections where id not in (select collection_id from legacy.requests "
        "union select collection_id from legacy.folders "
        "union select collection_id from legacy.variables where collection_id is not null)"));
}

qint64 AppDatabase::legacyCount(const QString& table) {
    QSqlQuery query = exec(QStringLiteral("select count(*) from legacy.") + table);
    return query.next() ? query.value(0).toLongLong() : 0;
}

bool AppDatabase::importLocalData() {
    QSqlDatabase& db = connection();
    const QString path = databasePath(std::nullopt);
    if (!QFileInfo::exists(path))
        return false;
    // Attaching the anonymous file to itself would copy nothing and then delete everything.
    if (QFileInfo(path).canonicalFilePath() == QFileInfo(db.databaseName()).canonicalFilePath())
        return false;
    {
        AppDatabase anonymous;
        anonymous.open();
    }

    exec(QStringLiteral("ATTACH DATABASE ? AS legacy"), {path});
    try {
        const qint64 content = legacyCount(QStringLiteral("requests")) +
                               legacyCount(QStringLiteral("folders")) +
                               legacyCount(QStringLiteral("variables"));
        if (content == 0 && legacyCount(QStringLiteral("collections")) <= 1) {
            exec(QStringLiteral("DETACH DATABASE legacy"));
            return false;
        }
        // With a write-ahead log a transaction over two files is whole in each but not across them:
        // the rows are on the disk in this file before they leave the anonymous one. A stop in
        // between leaves them in both, and the next move copies none of them twice.
        exec(QStringLiteral("PRAGMA main.synchronous = FULL"));
        const auto normal =
            qScopeGuard([&] { QSqlQuery(db).exec(QStringLiteral("PRAGMA main.synchronous = NORMAL")); });
        inTransaction(db, [this] { copyLegacyRows(); });
        inTransaction(db, [this] { dropMovedLegacyRows(); });
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("DETACH DATABASE legacy"));
        throw;
    }
    exec(QStringLiteral("DETACH DATABASE legacy"));
    return true;
}

} // namespace orvella
