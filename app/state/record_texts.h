#pragma once

#include <QString>

#include <string>
#include <unordered_map>
#include <utility>

namespace orvella {

// Texts made from records, kept while the record they were made from stays equal: a sync pass builds
// the payload of every item to compare hashes, and between two passes almost no record changes.
// Comparing a record costs far less than encoding it again.
template <typename Record> class RecordTexts {
public:
    // The text kept for `key` when `record` equals the one it was made from, else build() made anew.
    template <typename Build>
    const std::string& text(const QString& key, const Record& record, Build&& build) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            found = m_entries.emplace(key, Entry{record, build(), true}).first;
        else if (!(found->second.record == record))
            found->second = Entry{record, build(), true};
        else
            found->second.used = true;
        return found->second.text;
    }

    // Forgets the texts not asked for since the last call (records deleted meanwhile).
    void dropUnused() {
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            if (!entry->second.used) {
                entry = m_entries.erase(entry);
                continue;
            }
            entry->second.used = false;
            ++entry;
        }
    }

    void clear() { m_entries.clear(); }

private:
    struct Entry {
        Record record;
        std::string text;
        bool used = false;
    };
    // Node-based, so that a text handed out stays in place while others are added.
    std::unordered_map<QString, Entry> m_entries;
};

} // namespace orvella
