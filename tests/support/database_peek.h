#pragma once

#include <QString>
#include <QStringList>

namespace orvella::test {

// The collection names of a workspace database, read as another process would (read-only, through a
// connection of its own), sorted; empty when the file cannot be opened.
QStringList collectionNamesIn(const QString& databasePath);

} // namespace orvella::test
