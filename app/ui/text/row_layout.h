#pragma once

#include "services/text/packed_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cmath>
#include <vector>

namespace orvella {

// The characters of one line: a string, or a stretch of a packed text read a block at a time, in place
// where the block lies in memory a byte or a unit a character, so that a line of many megabytes is
// never copied whole nor in windows. Not for sharing between threads.
class LineChars {
public:
    LineChars() = default;
    // Characters somebody else holds for as long as these are used.
    LineChars(QStringView chars)
        : m_wide(reinterpret_cast<const char16_t*>(chars.utf16())), m_windowSize(chars.size()),
          m_size(chars.size()) {}
    LineChars(QString chars)
        : m_holder(std::move(chars)), m_wide(reinterpret_cast<const char16_t*>(m_holder.utf16())),
          m_windowSize(m_holder.size()), m_size(m_holder.size()) {}
    // Characters [start, start + length) of `text`.
    LineChars(PackedText text, qsizetype start, qsizetype length)
        : m_packed(std::move(text)), m_start(start), m_size(length) {}

    qsizetype size() const { return m_size; }
    QChar at(qsizetype i) const {
        const qsizetype k = i - m_windowStart;
        if (k < 0 || k >= m_windowSize)
            return fetch(i);
        return m_narrow ? QChar(char16_t(static_cast<unsigned char>(m_narrow[k]))) : QChar(m_wide[k]);
    }
    QString mid(qsizetype from, qsizetype length) const;
    // Calls piece(view) for the characters in order, each view a QLatin1StringView or a QStringView:
    // a scan of the whole line reads it in place, not a character at a time.
    template <typename Piece> void forEachPiece(Piece&& piece) const {
        if (m_packed.isEmpty())
            piece(QStringView(m_wide, m_size));
        else
            m_packed.forEachPiece(m_start, m_size, [&piece](auto view, qsizetype) { piece(view); });
    }

private:
    // Moves the window to the block that holds character i.
    QChar fetch(qsizetype i) const;

    PackedText m_packed;
    qsizetype m_start = 0;
    // The window: a byte or a unit a character, in the text or, for a block that is decoded, in the
    // holder, which keeps its memory from one block to the next.
    mutable QString m_holder;
    mutable const char* m_narrow = nullptr;
    mutable const char16_t* m_wide = nullptr;
    mutable qsizetype m_windowStart = 0;
    mutable qsizetype m_windowSize = 0;
    qsizetype m_size = 0;
};

// The text of one row: a line, and for a folded block the summary drawn after it.
struct RowText {
    LineChars line;
    QString suffix;

    qsizetype size() const { return line.size() + suffix.size(); }
    QChar at(qsizetype i) const { return i < line.size() ? line.at(i) : suffix[i - line.size()]; }
    // Characters [from, to) as drawn: control characters, which would break or distort a
    // one-line layout, become blanks.
    QString displaySlice(qsizetype from, qsizetype to) const;
    // Characters [from, to) as they are, for copying.
    QString slice(qsizetype from, qsizetype to) const;
};

// Advances of the characters of the monospace font, each measured once a run: the advances of the
// characters outside ASCII are shared by every CharWidths of the same font, on any thread.
class CharWidths {
public:
    explicit CharWidths(const QFont& font);

    qreal charWidth() const { return m_charWidth; }
    qreal tabWidth() const { return 4 * m_charWidth; }
    // Whether every printable ASCII character advances exactly one character width.
    bool asciiIsUniform() const { return m_asciiUniform; }
    // The advance of `c`; a high surrogate followed by `next` counts for the pair, a low one for nothing.
    qreal advance(QChar c, QChar next) const {
        return c.unicode() < 0x80 ? m_ascii[c.unicode()] : measure(c, next);
    }

private:
    qreal measure(QChar c, QChar next) const;
    qreal measureIn(char32_t code, const QString& text) const;

    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_charWidth;
    std::array<qreal, 0x80> m_ascii;
    bool m_asciiUniform = false;
    struct Shared;
    Shared* m_shared;
    // The pairs this one has looked up, so that a text of emoji takes the shared table's lock once each.
    mutable QHash<char32_t, qreal> m_pairs;
};

// The most characters a visual line holds, whatever their widths: characters without width
// (joiners, combining marks) would otherwise pile up on one line without end.
inline qsizetype maxLineChars(const CharWidths& widths, qreal wrapWidth) {
    return 8 * (static_cast<qsizetype>(std::max<qreal>(wrapWidth, 0) / widths.charWidth()) + 1);
}

// Greedy wrapping within `wrapWidth`: breaks fall after blanks, or anywhere inside a word longer
// than the width. So that no visual line grows with the text, blanks hang past the width by one
// more width at most, and a line holds maxLineChars at most. `text` is anything with size() and
// at(i); `onBreak(offset)` is called for the start of every visual line after the first.
template <typename Text, typename OnBreak>
void wrapText(const Text& text, const CharWidths& widths, qreal wrapWidth, OnBreak&& onBreak) {
    const qsizetype n = text.size();
    const qsizetype maxChars = maxLineChars(widths, wrapWidth);
    const auto advanceAt = [&](qsizetype i) {
        return widths.advance(text.at(i), i + 1 < n ? text.at(i + 1) : QChar());
    };
    qsizetype rowStart = 0;
    qsizetype afterSpace = -1;
    qreal x = 0;
    // A new visual line starts at `at`.
    const auto breakAt = [&](qsizetype at) {
        onBreak(at);
        rowStart = at;
        afterSpace = -1;
        x = 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (i - rowStart >= maxChars && !c.isLowSurrogate())
            breakAt(i);
        if (c == u' ' || c == u'\t') {
            const auto blankAdvance = [&] {
                return c == u'\t' ? widths.tabWidth() - std::fmod(x, widths.tabWidth()) : advanceAt(i);
            };
            if (i > rowStart && x + blankAdvance() > 2 * wrapWidth)
                breakAt(i);
            x += blankAdvance();
            afterSpace = i + 1;
            continue;
        }
        const qreal w = advanceAt(i);
        if (w > 0 && x + w > wrapWidth && i > rowStart) {
            qsizetype at = afterSpace > rowStart ? afterSpace : i;
            breakAt(at);
            for (; at < i; ++at)
                x += advanceAt(at);
        }
        x += w;
    }
}

// Whether a row of `length` characters surely fits: no glyph of the font is wider than two columns.
inline bool fitsUnmeasured(qsizetype length, const CharWidths& widths, qreal wrapWidth) {
    return wrapWidth <= 0 || static_cast<qreal>(length) * 2 * widths.charWidth() <= wrapWidth;
}

// The offset of each visual line of a row, starting with 0. A row that surely fits, or any row
// when the width is not known yet (0 or less), is one visual line.
std::vector<qsizetype> wrapRow(const RowText& text, const CharWidths& widths, qreal wrapWidth);
// The number of visual lines of a line without summary; the same count as wrapRow gives.
int countVisualLines(QStringView line, const CharWidths& widths, qreal wrapWidth);

// Where each visible row starts among the visual lines. Most rows are one visual line, so only the
// taller ones are listed, each with the extra lines of the tall rows before it.
class RowGeometry {
public:
    template <typename VisualLinesOf> void rebuild(int rowCount, VisualLinesOf&& visualLinesOf) {
        m_rowCount = rowCount;
        m_tall.clear();
        qint64 extra = 0;
        for (int row = 0; row < rowCount; ++row) {
            const int lines = visualLinesOf(row);
            if (lines > 1) {
                m_tall.push_back({row, extra});
                extra += lines - 1;
            }
        }
        m_extra = extra;
    }

    int rowCount() const { return m_rowCount; }
    qint64 totalVisualLines() const { return m_rowCount + m_extra; }
    qint64 firstVisualLine(int row) const;
    int visualLines(int row) const;
    // The row holding a visual line; the last row for lines past the end.
    int rowAt(qint64 visualLine) const;

private:
    struct TallRow {
        int row;
        qint64 extraBefore;
    };
    // The first tall row at or after `row`.
    std::vector<TallRow>::const_iterator tallFrom(int row) const;
    qint64 extraOf(std::vector<TallRow>::const_iterator tall) const;

    int m_rowCount = 0;
    qint64 m_extra = 0;
    std::vector<TallRow> m_tall;
};

} // namespace orvella
