/*
 * Builds a PDF from blocks queued in points. The add methods only store blocks; finish does the
 * work in device units: it measures every block with the writer's font metrics, assigns blocks or
 * stretches of their lines to pages, and then paints. Painting comes after placement because each
 * footer needs the total page count. The finished bytes are then extended by appended updates,
 * first for the character maps of the glyphs drawn, then for the author. The stored blocks stay as
 * they are throughout.
 */
#include "services/report/pdf_flow.h"

#include "models/errors.h"
#include "services/report/pdf_glyph_text.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>

namespace orvella {

// One struct serves all four kinds, and finish reads only the fields that belong to the block's
// kind. Lengths are kept in points and converted there.
struct PdfFlow::Block {
    enum class Kind { header, lines, gap, rule };
    Kind kind = Kind::gap;
    qreal height = 0; // gap; rule thickness
    QColor colour;    // rule

    // header
    QImage image;
    qreal imageSize = 0;
    qreal imageGap = 0;
    QString title;
    QFont titleFont;
    QColor titleColour;
    QString trailing;
    QFont trailingFont;
    QColor trailingColour;

    // lines: an optional left cell beside the rest
    qreal cellWidth = 0;
    QFont leftFont;
    QColor leftColour;
    std::vector<PdfLine> left;
    QFont rightFont;
    std::vector<PdfLine> right;
    qreal extraSpacing = 0;
    qreal below = 0;
    bool keepWithNext = false;
};

namespace {

// Space kept between a cell's text and the next cell.
constexpr qreal cellPadding = 6;
// Space between the flow and the footer line.
constexpr qreal footerGap = 6;
constexpr int resolution = 1200;
// At 1200 units per inch a point is 16.67 units, so a 6 point gap becomes 100.
constexpr qreal unitsPerPoint = resolution / 72.0;

qreal units(qreal points) {
    return points * unitsPerPoint;
}

PdfLine plainLine(const QString& text, QColor colour) {
    // Empty text gives a line without runs, which still counts as a line and takes up a line's
    // height.
    return text.isEmpty() ? PdfLine() : PdfLine{{text, colour}};
}

// Breaks a line wherever it would pass `width`, between characters (a surrogate pair stays whole).
std::vector<PdfLine> fitWidth(const PdfLine& line, const QFontMetricsF& metrics, qreal width) {
    // The whole runs are measured first, so a line that fits is returned untouched, and an empty
    // line comes back as one line instead of vanishing.
    qreal total = 0;
    for (const PdfRun& run : line)
        total += metrics.horizontalAdvance(run.text);
    if (total <= width)
        return {line};
    std::vector<PdfLine> out;
    PdfLine current;
    qreal used = 0;
    for (const PdfRun& run : line) {
        QString piece;
        for (qsizetype i = 0; i < run.text.size();) {
            const qsizetype length = run.text[i].isHighSurrogate() && i + 1 < run.text.size() ? 2 : 1;
            const QString character = run.text.mid(i, length);
            const qreal advance = metrics.horizontalAdvance(character);
            // With advances of 30 and a width of 100, three characters fit and the fourth breaks,
            // as 90 + 30 passes 100. Without the test for used > 0, a character wider than the
            // cell would put out an empty line before itself.
            if (used + advance > width && (used > 0)) {
                if (!piece.isEmpty())
                    current.push_back({piece, run.colour});
                out.push_back(std::move(current));
                current = {};
                piece.clear();
                used = 0;
            }
            piece += character;
            used += advance;
            i += length;
        }
        if (!piece.isEmpty())
            current.push_back({piece, run.colour});
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

std::vector<PdfLine> fitAll(const std::vector<PdfLine>& lines, const QFontMetricsF& metrics, qreal width) {
    std::vector<PdfLine> out;
    for (const PdfLine& line : lines) {
        std::vector<PdfLine> pieces = fitWidth(line, metrics, width);
        std::move(pieces.begin(), pieces.end(), std::back_inserter(out));
    }
    return out;
}

QByteArray xmpMetadata(const PdfDocumentInfo& info) {
    // The three values are filled in by one arg call, so a %2 inside the title is not taken for a
    // placeholder. Escaping keeps characters such as < and & from breaking the XML.
    const QString xmp =
        QStringLiteral("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                       "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>"
                       "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>"
                       "<xmp:CreatorTool>%3</xmp:CreatorTool>"
                       "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
            .arg(info.title.toHtmlEscaped(), info.author.toHtmlEscaped(), info.creator.toHtmlEscaped());
    return xmp.toUtf8();
}

// A PDF text string: UTF-16BE with its byte-order mark, in hexadecimal.
QByteArray pdfTextString(const QString& text) {
    // "A" becomes <FEFF0041>. In hexadecimal, parentheses and backslashes in the text need no
    // escaping.
    QByteArray utf16 = "\xFE\xFF";
    for (const QChar c : text) {
        utf16.append(char(c.unicode() >> 8));
        utf16.append(char(c.unicode() & 0xFF));
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

// The last trailer of a file: its dictionary and where its cross-reference table starts.
struct Trailer {
    QString dict;
    QByteArray xref;
};

std::optional<Trailer> lastTrailer(const QByteArray& pdf) {
    static const QRegularExpression trailerPattern(
        QStringLiteral("trailer\\s*<<(?<dict>(?:(?!>>).)*+)>>\\s*startxref\\s+(?<xref>\\d++)\\s+%%EOF\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Only the last 1024 bytes are searched. The pattern is anchored at the end of the file, so
    // after an update it finds the newest trailer, and it does not match a dictionary that
    // contains a nested >>.
    const qsizetype tailStart = std::max<qsizetype>(0, pdf.size() - 1024);
    const QRegularExpressionMatch trailer = trailerPattern.match(QString::fromLatin1(pdf.mid(tailStart)));
    if (!trailer.hasMatch())
        return std::nullopt;
    return Trailer{trailer.captured(QStringLiteral("dict")),
                   trailer.captured(QStringLiteral("xref")).toLatin1()};
}

// The first number after `key` in a trailer dictionary ("/Size 25", "/Root 2 0 R").
QByteArray trailerNumber(const QString& dict, const QString& key) {
    // An absent key captures nothing and yields an empty array, which the callers test for.
    const QRegularExpression entry(key + QStringLiteral("\\s+(\\d++)"));
    return entry.match(dict).captured(1).toLatin1();
}

// Appends an incremental update that gives the numbered objects new bodies (each "<< ... >>" or a
// dictionary followed by its stream). A file whose trailer cannot be read stays as it is.
QByteArray withUpdatedObjects(const QByteArray& pdf,
                              const std::vector<std::pair<QByteArray, QByteArray>>& objects) {
    const std::optional<Trailer> trailer = lastTrailer(pdf);
    if (!trailer || objects.empty())
        return pdf;
    // The replaced objects must already exist in the file, because /Size is carried over
    // unchanged.
    const QByteArray size = trailerNumber(trailer->dict, QStringLiteral("/Size"));
    const QByteArray info = trailerNumber(trailer->dict, QStringLiteral("/Info"));
    const QByteArray root = trailerNumber(trailer->dict, QStringLiteral("/Root"));
    if (size.isEmpty() || info.isEmpty() || root.isEmpty())
        return pdf;
    QByteArray result = pdf;
    if (!result.endsWith('\n'))
        result.append('\n');
    QByteArray xref = "xref\n";
    for (const auto& [number, body] : objects) {
        // The offset is read before the object is appended, so it points at the object's first
        // byte: with 51234 bytes so far the entry reads 0000051234 00000 n. The ten digits and the
        // trailing space keep the entry at the fixed 20 bytes that readers rely on. Each object
        // gets a subsection of its own, so the numbers need not be consecutive.
        xref += number + " 1\n" + QByteArray::number(result.size()).rightJustified(10, '0') + " 00000 n \n";
        result += number + " 0 obj\n" + body + "\nendobj\n";
    }
    const qsizetype xrefOffset = result.size();
    // /Prev links to the table before this one, where readers look up the objects not replaced
    // here.
    result += xref + "trailer\n<<\n/Size " + size + "\n/Info " + info + " 0 R\n/Root " + root +
              " 0 R\n/Prev " + trailer->xref + "\n>>\nstartxref\n" + QByteArray::number(xrefOffset) +
              "\n%%EOF\n";
    return result;
}

// The writer puts no author into the document information: an update gives its information dictionary
// an /Author entry.
QByteArray withAuthor(const QByteArray& pdf, const QString& author) {
    const std::optional<Trailer> trailer = lastTrailer(pdf);
    if (author.isEmpty() || !trailer)
        return pdf;
    const QByteArray number = trailerNumber(trailer->dict, QStringLiteral("/Info"));
    // The leading newline keeps number 12 from matching inside "112 0 obj".
    const QByteArray objectStart = '\n' + number + " 0 obj";
    const qsizetype at = number.isEmpty() ? -1 : pdf.indexOf(objectStart);
    const qsizetype dictStart = at < 0 ? -1 : pdf.indexOf("<<", at);
    const qsizetype dictEnd = dictStart < 0 ? -1 : pdf.indexOf(">>", dictStart);
    if (dictEnd < 0)
        return pdf;
    // The copied dictionary stops before its closing >>, so the new entry can be added and the
    // dictionary closed again.
    return withUpdatedObjects(pdf, {{number, pdf.mid(dictStart, dictEnd - dictStart) + "/Author " +
                                                 pdfTextString(author) + "\n>>"}});
}

// A lines block measured for the device: its lines fitted to their cells.
struct MeasuredLines {
    std::vector<PdfLine> left;
    std::vector<PdfLine> right;
    qreal lineHeight = 0;
    qreal ascent = 0;

    qsizetype count() const { return qsizetype(std::max(left.size(), right.size())); }
};

// Where a block, or a stretch of its lines, sits on a page.
struct Placement {
    std::size_t block = 0;
    qsizetype firstLine = 0;
    qsizetype lineCount = 0;
    qreal top = 0;
};

} // namespace

PdfFlow::PdfFlow(Margins margins, QFont footerFont, QColor footerColour)
    : m_margins(margins), m_footerFont(std::move(footerFont)), m_footerColour(footerColour) {}

PdfFlow::~PdfFlow() = default;

qreal PdfFlow::contentWidth() const {
    return QPageSize(QPageSize::A4).sizePoints().width() - m_margins.left - m_margins.right;
}

void PdfFlow::addHeader(const QImage& image, qreal imageSize, qreal gap, const QString& title,
                        const QFont& titleFont, QColor titleColour, const QString& trailing,
                        const QFont& trailingFont, QColor trailingColour) {
    auto block = std::make_unique<Block>();
    block->kind = Block::Kind::header;
    block->image = image;
    block->imageSize = imageSize;
    block->imageGap = gap;
    block->title = title;
    block->titleFont = titleFont;
    block->titleColour = titleColour;
    block->trailing = trailing;
    block->trailingFont = trailingFont;
    block->trailingColour = trailingColour;
    m_blocks.push_back(std::move(block));
}

void PdfFlow::addText(const QString& text, const QFont& font, QColor colour) {
    addParagraph({plainLine(text, colour)}, font, 0);
}

void PdfFlow::addHeading(const QString& text, const QFont& font, QColor colour) {
    addText(text, font, colour);
    // addText adds exactly one block, so the last block is the heading.
    m_blocks.back()->keepWithNext = true;
}

void PdfFlow::addRow(qreal cellWidth, const QStringList& left, const QFont& leftFont, QColor leftColour,
                     const QStringList& right, const QFont& rightFont, QColor rightColour, qreal below) {
    auto block = std::make_unique<Block>();
    block->kind = Block::Kind::lines;
    block->cellWidth = cellWidth;
    block->leftFont = leftFont;
    block->leftColour = leftColour;
    for (const QString& line : left)
        block->left.push_back(plainLine(line, leftColour));
    block->rightFont = rightFont;
    for (const QString& line : right)
        block->right.push_back(plainLine(line, rightColour));
    block->below = below;
    m_blocks.push_back(std::move(block));
}

void PdfFlow::addParagraph(const std::vector<PdfLine>& lines, const QFont& font, qreal lineSpacing) {
    auto block = std::make_unique<Block>();
    block->kind = Block::Kind::lines;
    // Both fonts are set because line height and ascent take the larger of the two; a left font
    // kept at its default could stretch the lines.
    block->leftFont = font;
    block->rightFont = font;
    block->right = lines;
    block->extraSpacing = lineSpacing;
    m_blocks.push_back(std::move(block));
}

void PdfFlow::addGap(qreal height) {
    auto block = std::make_unique<Block>();
    block->kind = Block::Kind::gap;
    block->height = height;
    m_blocks.push_back(std::move(block));
}

void PdfFlow::addRule(qreal thickness, QColor colour) {
    auto block = std::make_unique<Block>();
    block->kind = Block::Kind::rule;
    block->height = thickness;
    block->colour = colour;
    m_blocks.push_back(std::move(block));
}

QByteArray PdfFlow::finish(const PdfDocumentInfo& info) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The resolution has to be set before any font metrics are made for the writer, since they
    // measure in its units.
    writer.setResolution(resolution);
    // The page layout has no margins, so device coordinates start at the corner of the page and
    // the flow's own margins are added by hand.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    writer.setTitle(info.title);
    writer.setCreator(info.creator);
    writer.setDocumentXmpMetadata(xmpMetadata(info));

    const QSizeF page = QPageSize(QPageSize::A4).sizePoints() * unitsPerPoint;
    const qreal left = units(m_margins.left);
    const qreal width = page.width() - left - units(m_margins.right);
    const QFontMetricsF footerMetrics(m_footerFont, &writer);
    const qreal flowTop = units(m_margins.top);
    const qreal flowBottom =
        page.height() - units(m_margins.bottom) - footerMetrics.height() - units(footerGap);

    // Measure every block for this device.
    std::vector<MeasuredLines> measured(m_blocks.size());
    std::vector<qreal> heights(m_blocks.size());
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        const Block& block = *m_blocks[i];
        switch (block.kind) {
        case Block::Kind::gap:
        case Block::Kind::rule:
            heights[i] = units(block.height);
            break;
        case Block::Kind::header:
            heights[i] = std::max({units(block.imageSize), QFontMetricsF(block.titleFont, &writer).height(),
                                   QFontMetricsF(block.trailingFont, &writer).height()});
            break;
        case Block::Kind::lines: {
            const QFontMetricsF leftMetrics(block.leftFont, &writer);
            const QFontMetricsF rightMetrics(block.rightFont, &writer);
            MeasuredLines& lines = measured[i];
            const qreal cell = units(block.cellWidth);
            // Without a cell the left lines are not measured, and the right lines get the full
            // width.
            if (cell > 0)
                lines.left = fitAll(block.left, leftMetrics, cell - units(cellPadding));
            lines.right = fitAll(block.right, rightMetrics, width - cell);
            // Both columns share the larger line spacing and ascent, so the left and right lines
            // of a row sit on common baselines even in different fonts.
            lines.lineHeight =
                std::max(leftMetrics.lineSpacing(), rightMetrics.lineSpacing()) + units(block.extraSpacing);
            lines.ascent = std::max(leftMetrics.ascent(), rightMetrics.ascent());
            heights[i] = lines.count() * lines.lineHeight + units(block.below);
            break;
        }
        }
    }

    // Place them: a block that does not fit moves to the next page; one taller than a page is split.
    std::vector<std::vector<Placement>> pages(1);
    // y is the top of the free space on the last page. It begins on the first page, which exists
    // even for an empty flow.
    qreal y = flowTop;
    const auto newPage = [&] {
        pages.emplace_back();
        y = flowTop;
    };
    // The height from block `i` down to the end of the next block other than a gap; of a block taller
    // than a page, which is split wherever it starts, only its first line counts.
    const auto keptHeight = [&](std::size_t i) {
        // A heading of 20 followed by a gap of 8 and a paragraph of 100 gives 128; when the
        // paragraph is taller than a page and has lines of 15, it gives 43.
        qreal height = heights[i];
        for (std::size_t next = i + 1; next < m_blocks.size(); ++next) {
            const bool tall = heights[next] > flowBottom - flowTop;
            height += tall ? measured[next].lineHeight : heights[next];
            if (m_blocks[next]->kind != Block::Kind::gap)
                break;
        }
        return height;
    };
    // Stays true from a heading across the gaps after it. The exchange below gives each block the
    // value left by the blocks before it, as keptBelow, and stores the value for the next.
    bool afterHeading = false;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        const Block& block = *m_blocks[i];
        const qsizetype count = measured[i].count();
        // A heading whose block would move on moves with it; a block taller than a page starts right
        // under its heading.
        const bool keptBelow = std::exchange(
            afterHeading, block.keepWithNext || (afterHeading && block.kind == Block::Kind::gap));
        // At the top of a page the heading stays, since another page would offer no more room and
        // this one would be left empty.
        if (block.keepWithNext && y > flowTop && y + keptHeight(i) > flowBottom)
            newPage();
        // The height includes the space below a row, so a row can move on although its lines alone
        // would fit.
        if (y + heights[i] <= flowBottom) {
            pages.back().push_back({i, 0, count, y});
            y += heights[i];
            continue;
        }
        if (block.kind == Block::Kind::gap) {
            newPage(); // a gap at the end of a page becomes the page break
            continue;
        }
        // A block that fits on a whole page moves to a fresh one here; one taller than a page also
        // starts fresh, unless a heading directly above holds it in place.
        if (y > flowTop && !(keptBelow && heights[i] > flowBottom - flowTop))
            newPage();
        // Only lines can be split. An image row or rule taller than a page is placed whole and
        // runs past the bottom.
        if (block.kind != Block::Kind::lines || heights[i] <= flowBottom - flowTop) {
            pages.back().push_back({i, 0, count, y});
            y += heights[i];
            continue;
        }
        const qreal lineHeight = measured[i].lineHeight;
        qsizetype line = 0;
        while (line < count) {
            // With 250 units left and lines of 100, two lines go on this page. At least one line
            // is taken each time, so the loop moves forward even when less than a line's height
            // remains.
            const auto fitting = std::max<qsizetype>(1, qsizetype((flowBottom - y) / lineHeight));
            const qsizetype taken = std::min(fitting, count - line);
            pages.back().push_back({i, line, taken, y});
            y += taken * lineHeight;
            line += taken;
            if (line < count)
                newPage();
        }
        y += units(block.below);
    }

    QPainter painter;
    if (!painter.begin(&writer))
        throw AppError(QStringLiteral("The PDF document could not be started."));
    painter.setRenderHint(QPainter::Antialiasing);
    // One instance serves the whole document, because textMaps later needs the glyphs of every
    // page.
    PdfGlyphText text;
    const auto drawLine = [&](const PdfLine& runs, const QFont& font, QPointF start) {
        const QFontMetricsF metrics(font, &writer);
        for (const PdfRun& run : runs) {
            painter.setPen(run.colour);
            text.draw(painter, font, start, run.text);
            start.rx() += metrics.horizontalAdvance(run.text);
        }
    };
    for (std::size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
        if (pageIndex > 0)
            writer.newPage();
        for (const Placement& placed : pages[pageIndex]) {
            const Block& block = *m_blocks[placed.block];
            switch (block.kind) {
            case Block::Kind::gap:
                break;
            case Block::Kind::rule:
                painter.fillRect(QRectF(left, placed.top, width, units(block.height)), block.colour);
                break;
            case Block::Kind::header: {
                const qreal middle = placed.top + heights[placed.block] / 2;
                const qreal side = units(block.imageSize);
                // The image keeps its proportions: 200 x 100 pixels in a side of 400 become 400 x
                // 200, centred vertically. The title starts after the full square whatever the
                // image's shape.
                QSizeF imageSize = QSizeF(block.image.size()).scaled(side, side, Qt::KeepAspectRatio);
                painter.drawImage(QRectF(QPointF(left, middle - imageSize.height() / 2), imageSize),
                                  block.image);
                const QFontMetricsF titleMetrics(block.titleFont, &writer);
                const qreal titleX = left + side + units(block.imageGap);
                // Half of ascent minus descent below the middle centres the text: with 80 and 20
                // the baseline lies 30 lower, and the text reaches 50 either way.
                drawLine(plainLine(block.title, block.titleColour), block.titleFont,
                         {titleX, middle + (titleMetrics.ascent() - titleMetrics.descent()) / 2});
                const QFontMetricsF trailingMetrics(block.trailingFont, &writer);
                drawLine(plainLine(block.trailing, block.trailingColour), block.trailingFont,
                         {left + width - trailingMetrics.horizontalAdvance(block.trailing),
                          middle + (trailingMetrics.ascent() - trailingMetrics.descent()) / 2});
                break;
            }
            case Block::Kind::lines: {
                const MeasuredLines& lines = measured[placed.block];
                for (qsizetype n = 0; n < placed.lineCount; ++n) {
                    // firstLine selects the text while n alone sets the height, because placed.top
                    // is where this page's stretch begins.
                    const auto index = std::size_t(placed.firstLine + n);
                    const qreal baseline = placed.top + n * lines.lineHeight + lines.ascent;
                    if (index < lines.left.size())
                        drawLine(lines.left[index], block.leftFont, {left, baseline});
                    if (index < lines.right.size())
                        drawLine(lines.right[index], block.rightFont,
                                 {left + units(block.cellWidth), baseline});
                }
                break;
            }
            }
        }
        const QString footer = QStringLiteral("%1 / %2").arg(pageIndex + 1).arg(pages.size());
        drawLine(plainLine(footer, m_footerColour), m_footerFont,
                 {left + width - footerMetrics.horizontalAdvance(footer),
                  page.height() - units(m_margins.bottom) - footerMetrics.descent()});
    }
    // Ending the painter makes the writer put out the rest of the file, trailer included, so bytes
    // is complete only after this.
    if (!painter.end())
        throw AppError(QStringLiteral("The PDF document could not be finished."));
    // textMaps reads the bytes as the writer left them. withAuthor then works on the updated file,
    // finds the newest trailer and chains its own update to it.
    return withAuthor(withUpdatedObjects(bytes, text.textMaps(bytes)), info.author);
}

} // namespace orvella
