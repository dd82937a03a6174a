#pragma once

#include "services/text/packed_text.h"

#include <QFont>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace orvella {

// The first time a thread lays out text in a script, Qt loads that script's fonts: 2 to 15 ms each. A
// text in forty scripts would hold the window for all of them in one go. This loads the fonts a text
// needs on the window's thread a few at a time, between turns of the event loop.
class ScriptWarmup : public QObject {
public:
    // `turnBudget`: how long one turn may spend loading fonts before the window gets to react. A turn
    // of this one's own loads one script's at least.
    explicit ScriptWarmup(std::chrono::nanoseconds turnBudget = std::chrono::milliseconds(20),
                          QObject* parent = nullptr);

    // Whether the fonts `text` needs in `font` are loaded on this thread. Those that are not are
    // loaded over the next turns, after any still to load; when there were none, first as long as one
    // short step allows, which may load them all.
    bool load(const QFont& font, const PackedText& text);
    // Whether fonts are still being loaded; `ready` is then called, in a turn of its own, once they
    // all are. It replaces an earlier one; none drops it.
    bool isLoading() const { return m_next.isActive(); }
    void whenLoaded(std::function<void()> ready) { m_ready = std::move(ready); }

    // A text that loads the fonts of one key: a block of characters within the script of their run.
    struct Sample {
        quint32 key;
        QString text;
    };

private:
    // Loads fonts for the pending samples until the turn's time is up, one at least if asked; whether
    // all are loaded.
    bool loadSome(bool oneAtLeast);

    std::chrono::nanoseconds m_turnBudget;
    QFont m_font;
    // Those whose fonts are not loaded yet, and their keys.
    std::vector<Sample> m_samples;
    QSet<quint32> m_pendingKeys;
    std::function<void()> m_ready;
    QTimer m_next;
};

} // namespace orvella
