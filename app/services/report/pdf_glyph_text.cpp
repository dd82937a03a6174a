/*
 * Draws lines of text as glyph runs and remembers which characters each glyph was drawn for, so
 * that text copied from the PDF reads as it was given. draw lays out a line, and record files its
 * glyphs under their font's face, numbered in order of first use. Once the document is complete,
 * textMaps finds the character maps of the known fonts in its bytes and textMap builds their
 * replacements. The drawing must have gone through the same object before textMaps is called on
 * it.
 */
#include "services/report/pdf_glyph_text.h"

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtEndian>

#include <algorithm>
#include <set>

namespace orvella {

namespace {

// A glyph's characters stop here: a long run of joiners would otherwise make one map entry as long
// as the run.
constexpr qsizetype maxCharacters = 32;
// Entries per block of a text map, as the map format allows.
constexpr std::size_t entriesPerBlock = 100;

// The font's PostScript name (name record 6), which the writer names the font by in the document.
QByteArray postScriptName(const QRawFont& font) {
    // Returns an empty name when the font has no such record. textMaps looks faces up by this name
    // as it stands after /BaseFont, so a difference in spelling means no update for that font.
    const QByteArray table = font.fontTable("name");
    const auto u16 = [&table](qsizetype at) {
        // Reads outside the table give 0, so an empty table counts no records.
        return at >= 0 && at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at)
                                                 : quint16(0);
    };
    const qsizetype records = 6 + 12 * qsizetype(u16(2));
    const qsizetype strings = u16(4);
    QByteArray macintosh;
    for (qsizetype record = 6; record < records && record + 12 <= table.size(); record += 12) {
        if (u16(record + 6) != 6)
            continue;
        const quint16 platform = u16(record);
        const QByteArray bytes = table.mid(strings + u16(record + 10), u16(record + 8));
        if (platform == 1) {
            // Kept only as a fallback: the loop goes on, and a Unicode record found later wins.
            macintosh = bytes;
        } else if (platform == 0 || platform == 3) {
            QByteArray name;
            // Two bytes per character, high byte first: 00 41 gives A, and a character with a high
            // byte other than 0 becomes a question mark.
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                name += bytes[i] == 0 ? bytes[i + 1] : '?';
            return name.replace(' ', '_');
        }
    }
    return macintosh.replace(' ', '_');
}

// The glyphs of a line as runs of one font each, from left to right. The layout gathers all glyphs
// of a font into one run; drawn that way, the document's text would not be in reading order.
std::vector<QGlyphRun> leftToRight(const QList<QGlyphRun>& runs) {
    if (runs.size() <= 1)
        return {runs.begin(), runs.end()};
    struct Glyph {
        qsizetype run;
        quint32 index;
        QPointF position;
    };
    std::vector<Glyph> glyphs;
    for (qsizetype run = 0; run < runs.size(); ++run) {
        const QList<quint32> indexes = runs[run].glyphIndexes();
        const QList<QPointF> positions = runs[run].positions();
        for (qsizetype i = 0; i < std::min(indexes.size(), positions.size()); ++i)
            glyphs.push_back({run, indexes[i], positions[i]});
    }
    // The sort is stable, so glyphs at the same x keep the order the layout gave them.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const Glyph& a, const Glyph& b) { return a.position.x() < b.position.x(); });
    std::vector<QGlyphRun> out;
    // Cuts the sorted glyphs wherever the source run changes: run 0 at x 0 and 30 and run 1 at 10
    // and 20 become three pieces, 0, then 10 and 20, then 30.
    for (std::size_t start = 0; start < glyphs.size();) {
        QList<quint32> indexes;
        QList<QPointF> positions;
        std::size_t end = start;
        for (; end < glyphs.size() && glyphs[end].run == glyphs[start].run; ++end) {
            indexes.append(glyphs[end].index);
            positions.append(glyphs[end].position);
        }
        // Copying the source run keeps its font and other properties; only glyphs and positions
        // are replaced.
        QGlyphRun piece = runs[glyphs[start].run];
        piece.setGlyphIndexes(indexes);
        piece.setPositions(positions);
        out.push_back(std::move(piece));
        start = end;
    }
    return out;
}

// The entries of a text map as the writer makes it ("<first> <last> <character>" and "<first> <last>
// [<character> ...]" ranges), with where its range section starts and ends.
struct WriterMap {
    std::map<std::size_t, char16_t> entries;
    qsizetype sectionStart = 0;
    qsizetype sectionEnd = 0;
};

std::optional<WriterMap> writerMap(const QByteArray& cmap) {
    static const QRegularExpression rangePattern(
        QStringLiteral("<([0-9A-Fa-f]{4})>\\s*<([0-9A-Fa-f]{4})>\\s*(?:\\[(?<list>[^\\]]*+)\\]|<(?<first>[0-"
                       "9A-Fa-f]{4})>)"));
    static const QRegularExpression hexPattern(QStringLiteral("<([0-9A-Fa-f]{4})>"));
    const qsizetype begin = cmap.indexOf("beginbfrange");
    const qsizetype end = cmap.indexOf("endbfrange\n");
    if (begin < 0 || end < begin)
        return std::nullopt;
    WriterMap map;
    // The section starts at the beginning of the line, so the count in front of beginbfrange is
    // replaced with it.
    map.sectionStart = cmap.lastIndexOf('\n', begin) + 1;
    map.sectionEnd = end + qsizetype(qstrlen("endbfrange\n"));
    const QString ranges = QString::fromLatin1(cmap.mid(begin, end - begin));
    for (auto it = rangePattern.globalMatch(ranges); it.hasNext();) {
        const QRegularExpressionMatch range = it.next();
        const std::size_t low = range.captured(1).toUInt(nullptr, 16);
        const std::size_t high = range.captured(2).toUInt(nullptr, 16);
        if (range.hasCaptured(QStringLiteral("list"))) {
            // A list gives one character per number from low on; surplus characters past high are
            // ignored.
            std::size_t number = low;
            for (auto hex = hexPattern.globalMatch(range.captured(QStringLiteral("list")));
                 hex.hasNext() && number <= high; ++number)
                map.entries[number] = char16_t(hex.next().captured(1).toUInt(nullptr, 16));
        } else {
            const uint first = range.captured(QStringLiteral("first")).toUInt(nullptr, 16);
            // <0001> <0003> <0041> maps 1, 2 and 3 to A, B and C.
            for (std::size_t number = low; number <= high; ++number)
                map.entries[number] = char16_t(first + number - low);
        }
    }
    return map;
}

QByteArray hex4(uint value) {
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

} // namespace

void PdfGlyphText::draw(QPainter& painter, const QFont& font, QPointF origin, const QString& text) {
    QTextLayout layout(text, deviceFont(font, painter.device()));
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    const std::vector<QGlyphRun> runs = leftToRight(line.glyphRuns());
    // record gets the same runs in the same order as the painter, because glyph numbers follow the
    // order of first drawing.
    record(text, line, runs);
    // origin is on the baseline, while glyph positions count from the top of the line, hence the
    // ascent is taken off.
    const QPointF lineOrigin(origin.x(), origin.y() - line.ascent());
    for (const QGlyphRun& run : runs)
        painter.drawGlyphRun(lineOrigin, run);
}

const QFont& PdfGlyphText::deviceFont(const QFont& font, const QPaintDevice* device) {
    const auto known = std::find_if(m_deviceFonts.begin(), m_deviceFonts.end(),
                                    [&font](const auto& pair) { return pair.first == font; });
    if (known != m_deviceFonts.end())
        return known->second;
    return m_deviceFonts.emplace_back(font, QFont(font, device)).second;
}

PdfGlyphText::Face& PdfGlyphText::face(const QRawFont& font) {
    // Raw fonts already met lead straight to their face, which saves reading the name table again.
    // The stored pointers need m_faces to keep its elements in place as it grows.
    for (const auto& [known, face] : m_rawFonts) {
        if (known == font)
            return *face;
    }
    // Raw fonts with the same PostScript name share one face and so one numbering; the first of
    // them stays as the face's font.
    Face& face = m_faces[postScriptName(font)];
    if (!face.font.isValid())
        face.font = font;
    m_rawFonts.emplace_back(font, &face);
    return face;
}

PdfGlyphText::Glyphs PdfGlyphText::glyphsOf(const QTextLine& line, qsizetype from, qsizetype length) {
    Glyphs glyphs;
    for (const QGlyphRun& run : line.glyphRuns(int(from), int(length))) {
        Face& runFace = face(run.rawFont());
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < std::min(indexes.size(), positions.size()); ++i)
            glyphs.push_back({&runFace, indexes[i], positions[i]});
    }
    return glyphs;
}

void PdfGlyphText::record(const QString& text, const QTextLine& line, const std::vector<QGlyphRun>& runs) {
    // Numbering runs for every glyph, but the slower walk through the characters is skipped when
    // each glyph already has an entry or is glyph 0.
    bool known = true;
    for (const QGlyphRun& run : runs) {
        Face& runFace = face(run.rawFont());
        for (const quint32 glyph : run.glyphIndexes()) {
            if (runFace.numbers.try_emplace(glyph, runFace.glyphs.size()).second)
                runFace.glyphs.push_back(glyph);
            known = known && (glyph == 0 || runFace.characters.contains(glyph));
        }
    }
    if (known)
        return;
    // Each character goes to the first of its glyphs. A character without a glyph of its own (a
    // joiner, a variation selector, the rest of a ligature) reads with the glyph before it.
    QString* last = nullptr;
    Glyphs previous;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length =
            text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
        const QStringView character = QStringView(text).mid(at, length);
        Glyphs glyphs = glyphsOf(line, at, length);
        at += length;
        // For a ligature of f and i, f creates the entry; when i yields the same glyphs again, the
        // entry grows to "fi".
        if (glyphs.empty() || glyphs == previous) {
            if (last && last->size() + character.size() <= maxCharacters)
                last->append(character);
            continue;
        }
        // Stays null when the glyph already has an entry, so characters that follow are not added
        // to text settled by an earlier occurrence.
        last = nullptr;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            if (glyphs[i].glyph == 0)
                continue;
            // Further glyphs of the same character get an empty text, which marks them as known
            // and makes textMap leave them out, so the character is not read twice.
            const auto [entry, added] = glyphs[i].face->characters.try_emplace(
                glyphs[i].glyph, i == 0 ? character.toString() : QString());
            if (added && i == 0)
                last = &entry->second;
        }
        previous = std::move(glyphs);
    }
}

std::optional<QByteArray> PdfGlyphText::textMap(const Face& face, const QByteArray& cmap) const {
    // Returning nothing, here and below, makes textMaps leave the writer's map as it is; a map
    // built on numbers that do not match would give wrong characters.
    const std::optional<WriterMap> writer = writerMap(cmap);
    if (!writer)
        return std::nullopt;
    // The writer's own entries must agree with the numbering recorded: each names a character that the
    // font draws with the glyph recorded under that number.
    for (const auto& [number, character] : writer->entries) {
        if (number >= face.glyphs.size())
            return std::nullopt;
        if (number > 0 &&
            face.font.glyphIndexesForString(QString(QChar(character))) != QList<quint32>{face.glyphs[number]})
            return std::nullopt;
    }
    std::vector<std::pair<std::size_t, QString>> map;
    for (std::size_t number = 0; number < face.glyphs.size(); ++number) {
        // Recorded characters come before the writer's entry; a glyph with neither gets no line.
        if (const auto drawn = face.characters.find(face.glyphs[number]); drawn != face.characters.end()) {
            if (!drawn->second.isEmpty())
                map.emplace_back(number, drawn->second);
        } else if (const auto own = writer->entries.find(number); own != writer->entries.end()) {
            map.emplace_back(number, QString(QChar(own->second)));
        }
    }
    QByteArray entries;
    for (std::size_t i = 0; i < map.size(); i += entriesPerBlock) {
        // 250 entries come out as blocks of 100, 100 and 50.
        const std::size_t count = std::min(entriesPerBlock, map.size() - i);
        entries += QByteArray::number(qulonglong(count)) + " beginbfchar\n";
        for (std::size_t j = i; j < i + count; ++j) {
            QByteArray characters;
            // Written as UTF-16 units: number 5 drawn for "fi" gives <0005> <00660069>.
            for (const QChar c : map[j].second)
                characters += hex4(c.unicode());
            entries += '<' + hex4(uint(map[j].first)) + "> <" + characters + ">\n";
        }
        entries += "endbfchar\n";
    }
    // Only the range section is exchanged; the text before and after it is kept.
    return cmap.left(writer->sectionStart) + entries + cmap.mid(writer->sectionEnd);
}

std::vector<std::pair<QByteArray, QByteArray>> PdfGlyphText::textMaps(const QByteArray& pdf) const {
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode\\s+(\\d++)\\s+0\\s+R"));
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/([^\\s/\\[\\]<>()]++)"));
    std::vector<std::pair<QByteArray, QByteArray>> updates;
    std::set<QByteArray> seen;
    // Latin-1 turns each byte into one character, so positions found in document are valid in pdf
    // too.
    const QString document = QString::fromLatin1(pdf);
    for (auto it = toUnicode.globalMatch(document); it.hasNext();) {
        const QRegularExpressionMatch reference = it.next();
        const QByteArray number = reference.captured(1).toLatin1();
        // The font dictionary that names the map also names the font.
        const qsizetype dictionary = document.lastIndexOf(QStringLiteral(" obj"), reference.capturedStart());
        const QString fontName =
            dictionary < 0 ? QString()
                           : baseFont.match(document.mid(dictionary, reference.capturedStart() - dictionary))
                                 .captured(1);
        const auto face = m_faces.find(fontName.toLatin1());
        if (face == m_faces.end() || !seen.insert(number).second)
            continue;
        const qsizetype at = pdf.indexOf('\n' + number + " 0 obj");
        const qsizetype streamStart = at < 0 ? -1 : pdf.indexOf("stream\n", at);
        const qsizetype streamEnd = streamStart < 0 ? -1 : pdf.indexOf("endstream", streamStart);
        // A /Filter found after the stream's start does not describe this stream and does not
        // count.
        const qsizetype filter = at < 0 ? -1 : pdf.indexOf("/Filter", at);
        if (streamEnd < 0 || (filter >= 0 && filter < streamStart))
            continue; // only the plain maps the writer makes are read
        const qsizetype dataStart = streamStart + qsizetype(qstrlen("stream\n"));
        const std::optional<QByteArray> map =
            textMap(face->second, pdf.mid(dataStart, streamEnd - dataStart));
        // The length counts the map alone, not the endstream keyword put right behind it.
        if (map)
            updates.emplace_back(number, "<< /Length " + QByteArray::number(map->size()) + " >>\nstream\n" +
                                             *map + "endstream");
    }
    return updates;
}

} // namespace orvella
