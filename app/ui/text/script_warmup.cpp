#include "ui/text/script_warmup.h"

#include "ui/common/ui_guard.h"
#include "ui/text/script_fonts.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTextLayout>

#include <utility>

namespace orvella {

namespace {

// Qt picks fonts per run of one script, and a run takes the characters common to scripts (spaces,
// symbols, emoji) and the marks that follow it: an emoji after Chinese is looked for among the
// fallbacks of Chinese. So what loads fonts is a character's block within the script of its run.
quint32 fontKeyOf(QChar::Script run, char32_t code) {
    return (quint32(run) << 16) | quint32(code >> 7);
}

// The keys whose fonts this thread has loaded, per font.
QSet<quint32>& loadedKeys(const QFont& font) {
    thread_local QHash<QString, QSet<quint32>> loaded;
    return loaded[font.key()];
}

// For each key of `text` whose fonts are not loaded yet, a sample that Qt lays out in the same run:
// the character after the letter that started its run.
std::vector<ScriptWarmup::Sample> samplesToLoad(const QSet<quint32>& loaded, const PackedText& text) {
    std::vector<ScriptWarmup::Sample> samples;
    QSet<quint32> seen;
    QChar::Script run = QChar::Script_Common;
    QString runLetter;
    quint32 previous = 0;
    const auto take = [&](char32_t code) {
        const QChar::Script script = QChar::script(code);
        const bool startsRun = script > QChar::Script_Common && script != run;
        if (startsRun) {
            run = script;
            runLetter = QString::fromUcs4(&code, 1);
        }
        const quint32 key = fontKeyOf(run, code);
        if (key == previous)
            return;
        previous = key;
        if (loaded.contains(key) || seen.contains(key))
            return;
        seen.insert(key);
        const QString character = QString::fromUcs4(&code, 1);
        samples.push_back({key, startsRun || runLetter.isEmpty() ? character : runLetter + character});
    };
    text.forEachPiece(0, text.size(), [&](auto piece, qsizetype) {
        const qsizetype n = piece.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = piece.at(i).unicode();
            if (c == u'\n') { // every line is laid out on its own
                run = QChar::Script_Common;
                runLetter.clear();
            } else if (c < 0x80) {
                continue;
            } else if (QChar::isHighSurrogate(c) && i + 1 < n &&
                       QChar::isLowSurrogate(piece.at(i + 1).unicode())) {
                take(QChar::surrogateToUcs4(c, piece.at(i + 1).unicode()));
                ++i;
            } else if (!QChar::isSurrogate(c)) {
                take(c);
            }
        }
    });
    return samples;
}

// Lays the sample out as the views do, in its script's own font where it has one.
void loadFontsFor(const QFont& font, const QString& sample) {
    QTextLayout layout(sample, font);
    layout.setFormats(ownScriptFontRanges(sample));
    layout.setCacheEnabled(false);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

} // namespace

ScriptWarmup::ScriptWarmup(std::chrono::nanoseconds turnBudget, QObject* parent)
    : QObject(parent), m_turnBudget(turnBudget) {
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, [this] {
        // The caller's own work gets a turn of its own, after the last fonts.
        if (!m_samples.empty()) {
            loadSome(true);
            m_next.start();
        } else if (m_ready) {
            runGuarded(std::exchange(m_ready, {}));
        }
    });
}

bool ScriptWarmup::load(const QFont& font, const PackedText& text) {
    if (font != m_font) {
        m_next.stop();
        m_samples.clear();
        m_pendingKeys.clear();
        m_font = font;
    }
    std::vector<Sample> samples = samplesToLoad(loadedKeys(font), text);
    if (samples.empty())
        return true;
    for (Sample& sample : samples)
        if (!m_pendingKeys.contains(sample.key)) {
            m_pendingKeys.insert(sample.key);
            m_samples.push_back(std::move(sample));
        }
    if (isLoading())
        return false;
    if (loadSome(false))
        return true;
    m_next.start();
    return false;
}

bool ScriptWarmup::loadSome(bool oneAtLeast) {
    QSet<quint32>& loaded = loadedKeys(m_font);
    QElapsedTimer clock;
    clock.start();
    while (!m_samples.empty() &&
           (oneAtLeast || std::chrono::nanoseconds(clock.nsecsElapsed()) < m_turnBudget)) {
        loadFontsFor(m_font, m_samples.back().text);
        loaded.insert(m_samples.back().key);
        m_pendingKeys.remove(m_samples.back().key);
        m_samples.pop_back();
        oneAtLeast = false;
    }
    return m_samples.empty();
}

} // namespace orvella
