#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace orvella {

// A stretch of text in one colour.
struct PdfRun {
    QString text;
    QColor colour;

    bool operator==(const PdfRun&) const = default;
};
using PdfLine = std::vector<PdfRun>;

// Document entries of a PDF file.
struct PdfDocumentInfo {
    QString title;
    QString author;
    QString creator;
};

// Blocks laid out top to bottom over A4 portrait pages; sizes are in points. A block that does not fit
// the rest of a page moves to the next; only a block taller than a whole page is split between lines.
// Lines wider than their cell wrap at the cell's edge. Every page gets the footer "n / count".
class PdfFlow {
public:
    struct Margins {
        qreal left = 40;
        qreal top = 40;
        qreal right = 40;
        qreal bottom = 44;
    };

    PdfFlow(Margins margins, QFont footerFont, QColor footerColour);
    ~PdfFlow();
    PdfFlow(const PdfFlow&) = delete;
    PdfFlow& operator=(const PdfFlow&) = delete;

    // The width between the margins.
    qreal contentWidth() const;

    // A row centred vertically: the image scaled into a square, a gap, the title, then the trailing text
    // at the right edge.
    void addHeader(const QImage& image, qreal imageSize, qreal gap, const QString& title,
                   const QFont& titleFont, QColor titleColour, const QString& trailing,
                   const QFont& trailingFont, QColor trailingColour);
    void addText(const QString& text, const QFont& font, QColor colour);
    // A text that starts a new page rather than end one: it goes where the next block other than a
    // gap goes, so a heading is never left alone at the foot of a page.
    void addHeading(const QString& text, const QFont& font, QColor colour);
    // A cell of `cellWidth` holding the left lines beside a cell taking the rest for the right lines,
    // then `below` of space.
    void addRow(qreal cellWidth, const QStringList& left, const QFont& leftFont, QColor leftColour,
                const QStringList& right, const QFont& rightFont, QColor rightColour, qreal below);
    // Coloured lines, each `lineSpacing` further apart than the font's own line height.
    void addParagraph(const std::vector<PdfLine>& lines, const QFont& font, qreal lineSpacing);
    void addGap(qreal height);
    void addRule(qreal thickness, QColor colour);

    // Lays out the pages and paints them. Throws AppError when the document cannot be painted.
    QByteArray finish(const PdfDocumentInfo& info) const;

private:
    struct Block;
    std::vector<std::unique_ptr<Block>> m_blocks;
    Margins m_margins;
    QFont m_footerFont;
    QColor m_footerColour;
};

} // namespace orvella
