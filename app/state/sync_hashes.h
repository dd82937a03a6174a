#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvella {

// Last-synced values by id (hashes, or the records' contents), as one object of sync.json holds them.
// Entries keep their first insertion's place (deletions are sent in that order), and each keeps its
// member text ("id":value) so that writing the file after every push chunk encodes nothing again.
// The member texts are kept in blocks: a snapshot shares them all, and a change made while a snapshot
// is being written copies one block instead of every entry.
class SyncHashes {
public:
    // How a value is written: as a JSON text, or as it stands (a value that is compact JSON already).
    enum class ValueForm { text, json };
    explicit SyncHashes(ValueForm form = ValueForm::text) : m_form(form) {}

    std::optional<QString> value(const QString& id) const;
    bool contains(const QString& id) const { return m_entries.contains(id); }
    qsizetype size() const { return m_entries.size(); }
    // Both give whether anything changed.
    bool set(const QString& id, const QString& hash);
    bool remove(const QString& id);
    void clear();
    // The ids in their order.
    QStringList ids() const;

private:
    struct Line {
        QString id;
        QByteArray json; // empty once removed
    };
    using Blocks = QList<QList<Line>>;
    static constexpr qsizetype blockSize = 1024;

public:
    // The entries as they stand, cheap to take (the texts are shared), written out on another thread.
    class Snapshot {
    public:
        // Appends the object's compact JSON text.
        void appendJson(QByteArray& out) const;

    private:
        friend class SyncHashes;
        Blocks m_blocks;
    };
    Snapshot snapshot() const;

private:
    struct Entry {
        QString hash;
        qsizetype line = 0; // its place among the lines
    };
    Line& _line(qsizetype place) { return m_blocks[place / blockSize][place % blockSize]; }
    void _append(Line line);

    ValueForm m_form;
    QHash<QString, Entry> m_entries;
    Blocks m_blocks;
    qsizetype m_lineCount = 0;
    qsizetype m_removedLines = 0;
};

} // namespace orvella
