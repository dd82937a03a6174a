#pragma once

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QGlyphRun;
class QPaintDevice;
class QPainter;
class QTextLine;

namespace orvella {

// Text drawn into a PDF as glyphs whose characters are kept, so that the document reads back as the
// characters it shows. The PDF writer numbers each embedded font's glyphs in the order of their first
// use and maps a number back to a character only through the font's own table, and only for code
// points up to U+FFFF: an emoji reads as nothing, and a glyph shared by several characters or a
// shaped form reads as another character.
class PdfGlyphText {
public:
    // Draws one line of `text` in `font` and the painter's pen, its baseline starting at `origin`.
    void draw(QPainter& painter, const QFont& font, QPointF origin, const QString& text);

    // New bodies, by object number, for the text maps of the document's embedded fonts: each glyph
    // drawn maps to the characters it was drawn for. A font that cannot be matched with certainty to
    // the glyphs drawn keeps the writer's map.
    std::vector<std::pair<QByteArray, QByteArray>> textMaps(const QByteArray& pdf) const;

private:
    struct Face {
        QRawFont font;
        // The writer's numbering: glyph 0 (.notdef) first, then each glyph at its first use.
        std::vector<quint32> glyphs{0};
        std::unordered_map<quint32, std::size_t> numbers{{0, 0}};
        // What each glyph was first drawn for; empty for the second glyph of a character drawn as two.
        std::unordered_map<quint32, QString> characters;
    };
    // A glyph placed in a line.
    struct Placed {
        Face* face = nullptr;
        quint32 glyph = 0;
        QPointF position;

        bool operator==(const Placed&) const = default;
    };
    using Glyphs = std::vector<Placed>;

    // The font resolved for the device once: each resolving starts the font's engines afresh.
    const QFont& deviceFont(const QFont& font, const QPaintDevice* device);
    Face& face(const QRawFont& font);
    Glyphs glyphsOf(const QTextLine& line, qsizetype from, qsizetype length);
    void record(const QString& text, const QTextLine& line, const std::vector<QGlyphRun>& runs);
    std::optional<QByteArray> textMap(const Face& face, const QByteArray& writerMap) const;

    // By PostScript name, as the document names its fonts: the writer keeps one set of glyphs per font
    // file, whatever the size.
    std::map<QByteArray, Face> m_faces;
    std::vector<std::pair<QRawFont, Face*>> m_rawFonts;
    std::vector<std::pair<QFont, QFont>> m_deviceFonts;
};

} // namespace orvella
