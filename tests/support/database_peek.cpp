/*
 * Lists collection names from a SQLite file over a named Qt connection that exists for one call.
 */
#include "support/database_peek.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace orvella::test {

QStringList collectionNamesIn(const QString& databasePath) {
    const QString connection = QStringLiteral("collection-names");
    QStringList names;
    {
        // The inner block destroys the query and the handle before removeDatabase, which needs the
        // connection to be no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT name FROM collections ORDER BY name"), db);
            while (query.next())
                names.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return names;
}

} // namespace orvella::test
