#include "state/sync_hashes.h"

#include "models/json_text.h"

#include <nlohmann/json.hpp>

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
    QByteArray json = jsonText(id) + ':' + (m_form == ValueForm::json ? hash.toUtf8() : jsonText(hash));
    if (found != m_entries.end()) {
        found->hash = hash;
        m_lines[found->line].json = std::move(json);
    } else {
        m_entries.insert(id, Entry{hash, m_lines.size()});
        m_lines.append(Line{id, std::move(json)});
    }
    return true;
}

bool SyncHashes::remove(const QString& id) {
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return false;
    m_lines[found->line] = Line{};
    m_entries.erase(found);
    // Compacted once most lines are gaps, so that removals stay linear overall.
    if (++m_removedLines * 2 <= m_lines.size())
        return true;
    m_lines.removeIf([](const Line& line) { return line.json.isEmpty(); });
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        m_entries[m_lines[i].id].line = i;
    m_removedLines = 0;
    return true;
}

void SyncHashes::clear() {
    m_entries.clear();
    m_lines.clear();
    m_removedLines = 0;
}

QStringList SyncHashes::ids() const {
    QStringList ids;
    ids.reserve(m_entries.size());
    for (const Line& line : m_lines) {
        if (!line.json.isEmpty())
            ids.append(line.id);
    }
    return ids;
}

SyncHashes::Snapshot SyncHashes::snapshot() const {
    Snapshot taken;
    taken.m_lines = m_lines;
    return taken;
}

void SyncHashes::Snapshot::appendJson(QByteArray& out) const {
    qsizetype size = 2;
    for (const Line& line : m_lines)
        size += line.json.size() + 1;
    out.reserve(out.size() + size);
    out += '{';
    bool first = true;
    for (const Line& line : m_lines) {
        if (line.json.isEmpty())
            continue;
        if (!first)
            out += ',';
        out += line.json;
        first = false;
    }
    out += '}';
}

} // namespace orvella
