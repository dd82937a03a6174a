#include "ui/text/row_layout.h"

#include "services/text/ascii_scan.h"
#include "services/text/huge_pages.h"
#include "ui/text/script_fonts.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>

namespace orvella {

namespace {

bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t') || u == 0x7F || u == 0x2028 || u == 0x2029;
}

} // namespace

QString LineChars::mid(qsizetype from, qsizetype length) const {
    if (from >= m_windowStart && from + length <= m_windowStart + m_windowSize) {
        const qsizetype k = from - m_windowStart;
        return m_narrow ? QString::fromLatin1(m_narrow + k, length)
                        : QStringView(m_wide + k, length).toString();
    }
    return m_packed.mid(m_start + from, length);
}

QChar LineChars::fetch(qsizetype i) const {
    constexpr qsizetype block = PackedText::kBlockUnits;
    const qsizetype position = m_start + i;
    const qsizetype blockStart = position - position % block;
    const qsizetype from = std::max(m_start, blockStart);
    const qsizetype length = std::min(m_start + m_size, blockStart + block) - from;
    m_windowStart = from - m_start;
    m_windowSize = length;
    m_narrow = nullptr;
    if (const auto view = m_packed.inPlace(from, length)) {
        if (const auto* narrow = std::get_if<QLatin1StringView>(&*view))
            m_narrow = narrow->data();
        else
            m_wide = reinterpret_cast<const char16_t*>(std::get<QStringView>(*view).utf16());
    } else {
        m_holder.resize(length);
        m_packed.copyTo(from, length, reinterpret_cast<char16_t*>(m_holder.data()));
        m_wide = reinterpret_cast<const char16_t*>(m_holder.utf16());
    }
    return at(i);
}

QString RowText::displaySlice(qsizetype from, qsizetype to) const {
    QString out = slice(from, to);
    for (QChar& c : out)
        if (isControl(c))
            c = u' ';
    return out;
}

QString RowText::slice(qsizetype from, qsizetype to) const {
    QString out = from < line.size() ? line.mid(from, std::min(to, line.size()) - from) : QString();
    if (to > line.size()) {
        const qsizetype s = std::max(from, line.size()) - line.size();
        out += QStringView(suffix).sliced(s, to - line.size() - s);
    }
    return out;
}

// A character that only a fallback font has is measured by loading that font, under the lock that Qt
// takes for every font lookup: the window's painting waits meanwhile. Each text is measured on threads
// of its own, so without sharing every long answer would load its fonts again.
struct CharWidths::Shared {
    Shared() {
        for (std::atomic<float>& width : units)
            width.store(-1, std::memory_order_relaxed);
    }
    std::array<std::atomic<float>, 0x10000> units; // negative: not measured yet
    QMutex pairsLock;
    QHash<char32_t, qreal> pairs;

    static Shared& of(const QFont& font) {
        static QMutex lock;
        static std::unordered_map<QString, std::unique_ptr<Shared>> byFont;
        const QMutexLocker locked(&lock);
        std::unique_ptr<Shared>& shared = byFont[font.key()];
        if (!shared)
            shared = std::make_unique<Shared>();
        return *shared;
    }
};

CharWidths::CharWidths(const QFont& font)
    : m_font(font), m_metrics(font), m_charWidth(m_metrics.horizontalAdvance(QLatin1Char('M'))),
      m_shared(&Shared::of(font)) {
    m_asciiUniform = true;
    for (char16_t c = 0; c < 0x80; ++c) {
        m_ascii[c] = m_metrics.horizontalAdvance(isControl(QChar(c)) ? QChar(u' ') : QChar(c));
        if (c >= 0x20 && c < 0x7F)
            m_asciiUniform = m_asciiUniform && m_ascii[c] == m_charWidth;
    }
}

qreal CharWidths::measure(QChar c, QChar next) const {
    if (c.isLowSurrogate())
        return 0;
    if (c.isHighSurrogate() && next.isLowSurrogate()) {
        const char32_t code = QChar::surrogateToUcs4(c, next);
        if (const auto own = m_pairs.constFind(code); own != m_pairs.constEnd())
            return *own;
        std::optional<qreal> known;
        {
            const QMutexLocker locked(&m_shared->pairsLock);
            if (const auto it = m_shared->pairs.constFind(code); it != m_shared->pairs.constEnd())
                known = *it;
        }
        if (!known) {
            // Measured outside the lock: two threads may both measure a new pair, to the same advance.
            const QChar pair[2] = {c, next};
            known = measureIn(code, QString(pair, 2));
            const QMutexLocker locked(&m_shared->pairsLock);
            m_shared->pairs.insert(code, *known);
        }
        m_pairs.insert(code, *known);
        return *known;
    }
    std::atomic<float>& shared = m_shared->units[c.unicode()];
    float width = shared.load(std::memory_order_relaxed);
    if (width < 0) {
        width = static_cast<float>(measureIn(c.unicode(), isControl(c) ? QStringLiteral(" ") : QString(c)));
        shared.store(width, std::memory_order_relaxed);
    }
    return width;
}

// In the font that rows draw the character's script in.
qreal CharWidths::measureIn(char32_t code, const QString& text) const {
    if (const std::optional<qreal> own = ownScriptAdvance(m_font, code, text))
        return *own;
    return m_metrics.horizontalAdvance(text);
}

namespace {

// Printable ASCII advances one column each in the monospace font: such a text fits when its
// length does, which is checked far faster than wrapping it.
template <typename Text> bool fitsOneLine(const Text& text, const CharWidths& widths, qreal wrapWidth) {
    if (fitsUnmeasured(text.size(), widths, wrapWidth))
        return true;
    if (!widths.asciiIsUniform() || static_cast<qreal>(text.size()) * widths.charWidth() > wrapWidth)
        return false;
    char16_t outside = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        outside |= char16_t(c & 0xFF80) | char16_t(c < 0x20);
    }
    return outside == 0;
}

bool isUniformPiece(QLatin1StringView piece) {
    return allAscii(piece.data(), piece.size()) &&
           !std::memchr(piece.data(), '\t', std::size_t(piece.size()));
}

bool isUniformPiece(QStringView piece) {
    char16_t outside = 0;
    for (const QChar c : piece)
        outside |= char16_t(c.unicode() & 0xFF80) | char16_t(c == u'\t');
    return outside == 0;
}

// Whether every character advances one column and only blanks break: ASCII without tabs, in a font
// whose printable ASCII is uniform (control characters are drawn as blanks).
bool isUniformText(QStringView text, const CharWidths& widths) {
    return widths.asciiIsUniform() && isUniformPiece(text);
}

bool isUniformText(const LineChars& text, const CharWidths& widths) {
    if (!widths.asciiIsUniform())
        return false;
    bool uniform = true;
    text.forEachPiece([&uniform](auto piece) { uniform = uniform && isUniformPiece(piece); });
    return uniform;
}

// wrapText for a uniform text, without measuring character by character: a row takes as many
// characters as the summed advances allow, then the break falls after its last blank. The advances
// are summed one by one as wrapText does, so both agree to the last bit.
template <typename Text, typename OnBreak>
void wrapUniform(const Text& text, const CharWidths& widths, qreal wrapWidth, OnBreak&& onBreak) {
    const qreal w = widths.charWidth();
    // The characters after which the next one no longer fits within `width`.
    const auto fitting = [w](qreal width) {
        qsizetype count = 0;
        for (qreal x = 0; x + w <= width; x += w)
            ++count;
        return std::max<qsizetype>(count, 1);
    };
    const qsizetype fits = fitting(wrapWidth);
    const qsizetype hangs = fitting(2 * wrapWidth);
    const qsizetype n = text.size();
    qsizetype rowStart = 0;
    while (rowStart + fits < n) {
        // Blanks overflow the width; the first other character past it breaks the row, and so
        // does a blank one more width on.
        qsizetype i = rowStart + fits;
        const qsizetype hangEnd = std::min(n, rowStart + hangs);
        while (i < hangEnd && text.at(i) == u' ')
            ++i;
        if (i >= n)
            return;
        if (i == hangEnd) {
            onBreak(i);
            rowStart = i;
            continue;
        }
        qsizetype at = i;
        for (qsizetype j = i - 1; j >= rowStart; --j) {
            if (text.at(j) == u' ') {
                at = j + 1;
                break;
            }
        }
        onBreak(at);
        rowStart = at;
    }
}

template <typename Text, typename OnBreak>
void wrapLine(const Text& line, const CharWidths& widths, qreal wrapWidth, OnBreak&& onBreak) {
    if (isUniformText(line, widths))
        wrapUniform(line, widths, wrapWidth, onBreak);
    else
        wrapText(line, widths, wrapWidth, onBreak);
}

} // namespace

std::vector<qsizetype> wrapRow(const RowText& text, const CharWidths& widths, qreal wrapWidth) {
    std::vector<qsizetype> breaks{0};
    const auto onBreak = [&](qsizetype at) { breaks.push_back(at); };
    if (fitsOneLine(text, widths, wrapWidth))
        return breaks;
    // Rows are seldom less than half full: room reserved and never reached costs no memory, while
    // growing a list of millions of breaks copies it again and again.
    const qsizetype columns = std::max<qsizetype>(1, static_cast<qsizetype>(wrapWidth / widths.charWidth()));
    breaks.reserve(std::size_t(2 * text.size() / columns + 1));
    adviseHugePages(breaks.data(), breaks.capacity() * sizeof(qsizetype));
    if (text.suffix.isEmpty())
        wrapLine(text.line, widths, wrapWidth, onBreak);
    else
        wrapText(text, widths, wrapWidth, onBreak);
    return breaks;
}

int countVisualLines(QStringView line, const CharWidths& widths, qreal wrapWidth) {
    int count = 1;
    if (!fitsOneLine(line, widths, wrapWidth))
        wrapLine(line, widths, wrapWidth, [&](qsizetype) { ++count; });
    return count;
}

std::vector<RowGeometry::TallRow>::const_iterator RowGeometry::tallFrom(int row) const {
    return std::lower_bound(m_tall.begin(), m_tall.end(), row,
                            [](const TallRow& tall, int r) { return tall.row < r; });
}

qint64 RowGeometry::extraOf(std::vector<TallRow>::const_iterator tall) const {
    const qint64 next = tall + 1 == m_tall.end() ? m_extra : (tall + 1)->extraBefore;
    return next - tall->extraBefore;
}

qint64 RowGeometry::firstVisualLine(int row) const {
    const auto tall = tallFrom(row);
    return row + (tall == m_tall.end() ? m_extra : tall->extraBefore);
}

int RowGeometry::visualLines(int row) const {
    const auto tall = tallFrom(row);
    return tall != m_tall.end() && tall->row == row ? static_cast<int>(1 + extraOf(tall)) : 1;
}

int RowGeometry::rowAt(qint64 visualLine) const {
    if (m_rowCount == 0)
        return 0;
    // The last tall row starting at or before the line.
    const auto after =
        std::upper_bound(m_tall.begin(), m_tall.end(), visualLine,
                         [](qint64 line, const TallRow& tall) { return line < tall.row + tall.extraBefore; });
    qint64 row = visualLine;
    if (after != m_tall.begin()) {
        const auto tall = after - 1;
        const qint64 end = tall->row + tall->extraBefore + 1 + extraOf(tall);
        row = visualLine < end ? tall->row : tall->row + 1 + (visualLine - end);
    }
    return static_cast<int>(std::clamp<qint64>(row, 0, m_rowCount - 1));
}

} // namespace orvella
