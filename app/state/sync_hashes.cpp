/*
 * Maps ids to values and keeps the encoded JSON members in insertion order, so that writing the
 * object only joins ready texts. The hash table gives an entry's value and line number, and the
 * line number finds its text in the blocks. A removed entry leaves an empty line, which readers
 * skip until a compaction closes the gaps and renumbers the entries.
 */
#include "state/sync_hashes.h"

#include "models/json_text.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace orvella {

namespace {

QByteArray jsonText(const QString& text) {
    return QByteArray::fromStdString(compactJsonBytes(nlohmann::ordered_json(toJsonString(text))));
}

} // namespace

std::optional<QString> SyncHashes::value(const QString& id) const {
    const auto found = m_entries.constFind(id);
    return found == m_entries.cend() ? std::nullopt : std::optional<QString>(found->hash);
}

bool SyncHashes::set(const QString& id, const QString& hash) {
    auto found = m_entries.find(id);
    if (found != m_entries.end() && found->hash == hash)
        return false;
    // With id a, the value h1 gives "a":"h1" in text form, while {"x":1} in json form gives
    // "a":{"x":1} unescaped.
    QByteArray json = jsonText(id) + ':' + (m_form == ValueForm::json ? hash.toUtf8() : jsonText(hash));
    if (found != m_entries.end()) {
        found->hash = hash;
        _line(found->line).json = std::move(json);
    } else {
        m_entries.insert(id, Entry{hash, m_lineCount});
        _append(Line{id, std::move(json)});
    }
    return true;
}

void SyncHashes::_append(Line line) {
    if (m_blocks.isEmpty() || m_blocks.constLast().size() == blockSize) {
        m_blocks.append(QList<Line>());
        m_blocks.last().reserve(blockSize);
    }
    m_blocks.last().append(std::move(line));
    ++m_lineCount;
}

bool SyncHashes::remove(const QString& id) {
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return false;
    _line(found->line) = Line{};
    m_entries.erase(found);
    // Compacted once most lines are gaps, so that removals stay linear overall.
    if (++m_removedLines * 2 <= m_lineCount)
        return true;
    // The old blocks are set aside while _append() refills m_blocks in the same order. With 5
    // lines, the third removal starts this (6 > 5).
    const Blocks blocks = std::exchange(m_blocks, {});
    m_lineCount = 0;
    m_removedLines = 0;
    for (const QList<Line>& block : blocks) {
        for (const Line& line : block) {
            if (line.json.isEmpty())
                continue;
            // Must precede _append(), which raises m_lineCount past this line's new place.
            m_entries[line.id].line = m_lineCount;
            _append(line);
        }
    }
    return true;
}

void SyncHashes::clear() {
    m_entries.clear();
    m_blocks.clear();
    m_lineCount = 0;
    m_removedLines = 0;
}

QStringList SyncHashes::ids() const {
    QStringList ids;
    ids.reserve(m_entries.size());
    for (const QList<Line>& block : m_blocks) {
        for (const Line& line : block) {
            if (!line.json.isEmpty())
                ids.append(line.id);
        }
    }
    return ids;
}

SyncHashes::Snapshot SyncHashes::snapshot() const {
    Snapshot taken;
    taken.m_blocks = m_blocks;
    return taken;
}

void SyncHashes::Snapshot::appendJson(QByteArray& out) const {
    // Two braces and a comma per line, gaps included: an upper bound that avoids regrowing.
    qsizetype size = 2;
    for (const QList<Line>& block : m_blocks) {
        for (const Line& line : block)
            size += line.json.size() + 1;
    }
    out.reserve(out.size() + size);
    out += '{';
    bool first = true;
    for (const QList<Line>& block : m_blocks) {
        for (const Line& line : block) {
            if (line.json.isEmpty())
                continue;
            if (!first)
                out += ',';
            out += line.json;
            first = false;
        }
    }
    out += '}';
}

} // namespace orvella
