#pragma once

#include <QString>

#include <string>
#include <unordered_map>
#include <utility>

namespace orvella {

// Values made from records (their encoded text and its hash), kept while the record they were made
// from stays equal: a sync pass needs the payload hash of every item, and between two passes almost
// no record changes. Comparing a record costs far less than encoding and hashing it again.
template <typename Record, typename Value> class RecordTexts {
public:
    // The value kept for `key` when `record` equals the one it was made from, else build() made anew.
    template <typename Build> const Value& text(const QString& key, const Record& record, Build&& build) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            found = m_entries.emplace(key, Entry{record, build(), true}).first;
        else if (!(found->second.record == record))
            found->second = Entry{record, build(), true};
        else
            found->second.used = true;
        return found->second.value;
    }

    // Forgets the values not asked for since the last call (records deleted meanwhile).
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
        Value value;
        bool used = false;
    };
    // Node-based, so that a value handed out stays in place while others are added.
    std::unordered_map<QString, Entry> m_entries;
};

} // namespace orvella
