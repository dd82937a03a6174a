/*
 * Turns an HTTP result, its body text and a request summary into the bytes of a PDF report. The
 * build step hides secrets first if asked, shortens base64 and caps the body lengths, then adds
 * the sections in reading order to one PdfFlow, partly through ReportWriter, and finishes it last.
 * Text is cut into rows by character count on two paths, one for plain label and value rows and
 * one for coloured bodies, which share line normalizing and indent rules. The font family table is
 * the only changeable state kept between calls, and a mutex guards it.
 */
#include "services/report/response_pdf.h"

#include "app_info.h"
#include "models/errors.h"
#include "services/http/request_service.h"
#include "services/interchange/export_redactor.h"
#include "services/report/pdf_request_info.h"
#include "services/text/body_formatter.h"
#include "services/text/hex_digit.h"
#include "services/text/syntax_highlight.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace orvella {

namespace {

const QColor darkText(0x21, 0x21, 0x21);
const QColor greyText(0x61, 0x61, 0x61);
const QColor ruleColour(0x9E, 0x9E, 0x9E);
const QColor markerColour(0xD9, 0x77, 0x06);

// Indents deeper than this are not repeated on continuation lines.
constexpr qsizetype maxIndent = 40;
constexpr qreal infoLabelWidth = 78;
constexpr qreal pairKeyWidth = 130;

// The family of a font resource, registered once per run (reports are built on workers).
QString fontFamily(const QString& resource) {
    static QMutex lock;
    static QHash<QString, QString> families;
    // Held through the registration too, so two workers asking for the same new font cannot both
    // register it.
    const QMutexLocker locked(&lock);
    if (const auto found = families.constFind(resource); found != families.constEnd())
        return *found;
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    // Thrown before anything is stored, so a later call tries the resource again.
    if (names.isEmpty())
        throw AppError(QStringLiteral("Missing font: ") + resource);
    families.insert(resource, names.first());
    return names.first();
}

QFont reportFont(const QString& family, qreal points, QFont::Weight weight = QFont::Normal) {
    // Characters beyond the bundled fonts come from the fonts the package depends on, whatever else
    // the system has; Symbola draws the emoji the others lack.
    static const QStringList fallbacks = {
        QStringLiteral("Noto Sans CJK JP"),   QStringLiteral("Noto Sans"),
        QStringLiteral("Noto Sans Symbols2"), QStringLiteral("Noto Sans Symbols"),
        QStringLiteral("DejaVu Sans"),        QStringLiteral("Symbola")};
    QFont font(family);
    // The order is the priority: the bundled family comes first, and a fallback serves only
    // characters the families before it lack.
    font.setFamilies(QStringList{family} + fallbacks);
    font.setPointSizeF(points);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    // Ligatures would turn "fi" in a value into one glyph that copies as another character.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

struct ReportFonts {
    QString base;
    QString mono;
};

// The bold file is registered only for its effect: reportFont reaches it through the base family
// and a bold weight, so its returned name is not needed.
ReportFonts loadFonts() {
    const QString base = fontFamily(QStringLiteral(":/assets/fonts/Roboto-Regular.ttf"));
    fontFamily(QStringLiteral(":/assets/fonts/Roboto-Bold.ttf"));
    return {base, fontFamily(QStringLiteral(":/assets/fonts/NotoMono-Regular.ttf"))};
}

qsizetype leadingWhitespace(QStringView line) {
    qsizetype lead = 0;
    while (lead < line.size() && line[lead].isSpace())
        ++lead;
    return lead;
}

// An indent of 40 is repeated as 40 spaces, one of 41 gives none. Both wrapping loops advance only
// if a continuation row has room beyond its indent, so lineLength must stay greater than
// maxIndent.
QString continuationIndent(QStringView line) {
    const qsizetype lead = leadingWhitespace(line);
    return lead <= maxIndent ? QString(lead, u' ') : QString();
}

// Pairs of CR and LF become LF, so that splitting at LF leaves no CR at a row's end. A tab becomes
// four spaces wherever it stands, not a jump to the next tab stop; one character then counts as
// one column in the wrapping.
QString normalizedLines(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\t', QStringLiteral("    "));
}

bool onlyHexDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return hexDigitValue(c.unicode()) >= 0; });
}

QString hideSensitiveValue(const QString& name, const QString& value) {
    return ExportRedactor::isSensitiveName(name) && ExportRedactor::_isLiteral(value) ? ExportRedactor::marker
                                                                                      : value;
}

// Prints the time in whatever zone the value carries; nothing is converted here.
QString dateText(const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    return QString::number(date.year()) + u'-' + ResponsePdf::_two(date.month()) + u'-' +
           ResponsePdf::_two(date.day()) + u' ' + ResponsePdf::_two(clock.hour()) + u':' +
           ResponsePdf::_two(clock.minute()) + u':' + ResponsePdf::_two(clock.second());
}

// Builds the report's blocks in their order.
class ReportWriter {
public:
    explicit ReportWriter(const ReportFonts& fonts)
        : m_fonts(fonts), m_flow({}, reportFont(fonts.base, 8), greyText) {}

    // The reference points into this writer, so it must not outlive it. Blocks added through it
    // and through the writer's own methods land in the same sequence.
    PdfFlow& flow() { return m_flow; }

    void heading(const QString& text, qreal size) {
        m_flow.addHeading(text, reportFont(m_fonts.base, size, QFont::Bold), darkText);
    }
    void rule() {
        m_flow.addGap(8);
        m_flow.addRule(1, ruleColour);
        m_flow.addGap(8);
    }
    // An empty value still makes a row, because wrapping an empty string returns one empty line.
    void infoRow(const QString& label, const QString& value) {
        m_flow.addRow(infoLabelWidth, {label}, reportFont(m_fonts.base, 9, QFont::Bold), greyText,
                      ResponsePdf::_wrap(value), reportFont(m_fonts.base, 9), darkText, 3);
    }
    // An empty list adds nothing at all, not even the title or its gap.
    void pairs(const QString& title, const QList<QPair<QString, QString>>& list) {
        if (list.isEmpty())
            return;
        m_flow.addGap(8);
        heading(title, 10);
        m_flow.addGap(4);
        for (const auto& [key, value] : list) {
            m_flow.addRow(pairKeyWidth, ResponsePdf::_wrap(key), reportFont(m_fonts.base, 8, QFont::Bold),
                          greyText, ResponsePdf::_wrap(value), reportFont(m_fonts.base, 8), darkText, 2);
        }
    }
    void body(const QString& text) {
        const QFont font = reportFont(m_fonts.mono, 8);
        // One paragraph per source line, with its wrapped rows kept together in it.
        for (const std::vector<PdfLine>& paragraph : ResponsePdf::_colored(text, SyntaxPalette::light))
            m_flow.addParagraph(paragraph, font, 2);
    }

private:
    ReportFonts m_fonts;
    PdfFlow m_flow;
};

} // namespace

QString ResponsePdf::_two(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Units are binary: 1023 gives "1023 B", 1536 gives "1.5 KB" and 2621440 gives "2.5 MB".
QString ResponsePdf::_formatBytes(qint64 size) {
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size >= 1048576)
        return QString::number(double(size) / 1048576, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(size) / 1024, 'f', 1) + QStringLiteral(" KB");
}

// Splits at line breaks, then cuts long lines by count, not at words. The first row keeps the
// line's own leading whitespace; later rows get the continuation indent in front and carry that
// many fewer characters of text.
QStringList ResponsePdf::_wrap(const QString& text) {
    QStringList out;
    for (const QString& line : normalizedLines(text).split(u'\n')) {
        if (line.size() <= lineLength) {
            out.append(line);
            continue;
        }
        const QString indent = continuationIndent(line);
        const qsizetype width = lineLength - indent.size();
        out.append(line.left(lineLength));
        qsizetype at = lineLength;
        // Strictly greater, so an unindented line of exactly twice lineLength ends as two full
        // rows with no empty third.
        while (line.size() - at > lineLength) {
            out.append(indent + line.mid(at, width));
            at += width;
        }
        out.append(indent + line.mid(at));
    }
    return out;
}

// Splits pieces around the placeholders so that these get their own colour, while the text between
// keeps the piece's colour. Matching is done piece by piece: a placeholder spread over two pieces
// is not recognized.
PdfLine ResponsePdf::_markTruncated(const PdfLine& pieces) {
    static const QRegularExpression marker(
        QStringLiteral("\\.\\.\\.\\[truncated base64, \\d++ chars\\]|\\[HIDDEN\\]"));
    PdfLine out;
    for (const PdfRun& piece : pieces) {
        qsizetype at = 0;
        for (auto it = marker.globalMatch(piece.text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedStart() > at)
                out.push_back({piece.text.mid(at, match.capturedStart() - at), piece.colour});
            out.push_back({match.captured(), markerColour});
            at = match.capturedEnd();
        }
        if (at < piece.text.size())
            out.push_back({piece.text.mid(at), piece.colour});
    }
    return out;
}

// The outer list has one entry per source line, the inner one its rows. The language is detected
// once from the whole text, then each line is highlighted by itself.
std::vector<std::vector<PdfLine>> ResponsePdf::_colored(const QString& text, const SyntaxPalette& palette) {
    const QString language = detectLanguage(text);
    std::vector<std::vector<PdfLine>> paragraphs;
    for (const QString& line : normalizedLines(text).split(u'\n')) {
        PdfLine pieces;
        for (const StyledRun& run : highlightLine(line, language, palette)) {
            if (!run.text.isEmpty())
                pieces.push_back({run.text, run.style.foreground.value_or(palette.plain)});
        }
        const QString indent = continuationIndent(line);
        std::vector<PdfLine> paragraph;
        PdfLine current;
        qsizetype column = 0;
        // Placeholders are marked before the rows are cut, so one that crosses a row's end keeps
        // its colour in both parts.
        for (const PdfRun& piece : _markTruncated(pieces)) {
            for (qsizetype at = 0; at < piece.text.size();) {
                // A full row is closed only when more text follows, so a line of exactly
                // lineLength makes one row. The indent counts as used columns: with 4 spaces, the
                // next row has room for lineLength - 4 characters.
                if (column >= lineLength) {
                    paragraph.push_back(std::move(current));
                    current = indent.isEmpty() ? PdfLine() : PdfLine{{indent, palette.plain}};
                    column = indent.size();
                }
                const qsizetype taken = std::min(lineLength - column, piece.text.size() - at);
                current.push_back({piece.text.mid(at, taken), piece.colour});
                column += taken;
                at += taken;
            }
        }
        if (!current.empty())
            paragraph.push_back(std::move(current));
        // An empty source line yields no pieces and so no paragraph: blank lines are not printed.
        if (!paragraph.empty())
            paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

// Replaces long base64 runs by their start and a character count. A run needs at least 64
// characters, a quote, ">" or "base64," before it and a quote or "<" after it; "\/", the JSON
// escape of a slash, is accepted inside.
QString ResponsePdf::truncateBase64(const QString& text) {
    // Possessive: long runs would otherwise exhaust the matcher's stack and silently stop matching.
    static const QRegularExpression base64Run(
        QStringLiteral("(?<=[\"'>]|base64,)(?:[A-Za-z0-9+/_\\-]|\\\\/){64,}+={0,2}+(?=[\"'<])"));
    QString out;
    // End of the last run replaced. Matches skipped below do not move it, so they are copied
    // unchanged with the text around them.
    qsizetype at = 0;
    for (auto it = base64Run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString run = match.captured();
        const QString plain = QString(run).replace(QStringLiteral("\\/"), QStringLiteral("/"));
        // Hex digests stay readable: a SHA-256 value has 64 hex digits and would otherwise be long
        // enough to qualify.
        if (onlyHexDigits(plain))
            continue;
        const bool mixedCase = std::any_of(plain.begin(), plain.end(), [](QChar c) { return c.isLower(); }) &&
                               std::any_of(plain.begin(), plain.end(), [](QChar c) { return c.isUpper(); });
        const bool base64Signs = plain.contains(u'+') || plain.contains(u'/') || plain.contains(u'=');
        // A run in a single case without "+", "/" or "=" is more likely an identifier than encoded
        // data.
        if (!mixedCase && !base64Signs)
            continue;
        QString prefix = run.left(30);
        // The cut can fall inside a "\/" pair. With the backslash as 30th character, the prefix
        // keeps 29 rather than end in half an escape.
        if (prefix.endsWith(u'\\'))
            prefix.chop(1);
        out += QStringView(text).mid(at, match.capturedStart() - at);
        // The count is of the unescaped run, so each "\/" counts as one character.
        out += prefix + QStringLiteral("...[truncated base64, ") + QString::number(plain.size()) +
               QStringLiteral(" chars]");
        at = match.capturedEnd();
    }
    if (at == 0)
        return text;
    out += QStringView(text).mid(at);
    return out;
}

QByteArray ResponsePdf::build(bool protect, const QString& bodyText, const PdfRequestInfo& requestSummary,
                              const HttpResult& result) {
    // From here on only this summary is used, so the choice to hide secrets covers every request
    // field printed.
    const PdfRequestInfo summary = protect ? requestSummary.redacted() : requestSummary;
    const ReportFonts fonts = loadFonts();
    const QImage icon(QStringLiteral(":/assets/icons/icon_128.png"));
    if (icon.isNull())
        throw AppError(QStringLiteral("Missing icon: :/assets/icons/icon_128.png"));

    const QString contentType = contentTypeOf(result.headers).value_or(QString());
    // Trimming drops the space left when there is no reason phrase, as in HTTP/2: "200 " becomes
    // "200".
    const QString status = (QString::number(result.statusCode) + u' ' + result.reasonPhrase).trimmed();

    // Hiding comes first so that the redactor sees the complete body, before anything is shortened
    // or cut. Base64 is shortened before the limit is applied, which leaves more of the allowance
    // for readable text.
    QString responseBody = truncateBase64(protect ? ExportRedactor::body(bodyText) : bodyText);
    const bool truncated = responseBody.size() > responseBodyLimit;
    if (truncated)
        responseBody.truncate(responseBodyLimit);

    QString requestBody = summary.body;
    // Here the limit comes before the shortening, so the pattern scans no more than the limit plus
    // the two characters added. The ellipsis on its own line shows that text was left out.
    if (requestBody.size() > requestBodyLimit)
        requestBody = requestBody.left(requestBodyLimit) + QStringLiteral("\n…");
    requestBody = truncateBase64(requestBody);

    // A copy, because the result is const and its headers must stay as received.
    QList<QPair<QString, QString>> responseHeaders = result.headers;
    if (protect) {
        for (auto& [name, value] : responseHeaders)
            value = hideSensitiveValue(name, value);
    }

    ReportWriter report(fonts);
    PdfFlow& flow = report.flow();
    flow.addHeader(icon, 30, 10, QStringLiteral("Orvella"), reportFont(fonts.base, 22, QFont::Bold), darkText,
                   u'v' + AppInfo::appVersion(), reportFont(fonts.base, 9), greyText);
    report.rule();
    report.heading(QStringLiteral("Request"), 12);
    flow.addGap(6);
    report.infoRow(QStringLiteral("Method"), summary.method);
    report.infoRow(QStringLiteral("URL"), summary.url);
    report.infoRow(QStringLiteral("Date"), dateText(result.receivedAt));
    report.infoRow(QStringLiteral("Status"), status);
    report.infoRow(QStringLiteral("Time"), QString::number(result.elapsedMs) + QStringLiteral(" ms"));
    report.infoRow(QStringLiteral("Size"), _formatBytes(result.size));
    report.infoRow(QStringLiteral("Content-Type"), contentType.isEmpty() ? QStringLiteral("-") : contentType);
    report.pairs(QStringLiteral("Parameters"), summary.params);
    report.pairs(QStringLiteral("Request headers"), summary.headers);
    // Left out entirely without a body; the Method and URL rows above are printed even when empty.
    if (!summary.body.isEmpty()) {
        flow.addGap(8);
        report.heading(QStringLiteral("Request body (") + summary.bodyLabel + u')', 10);
        flow.addGap(4);
        report.body(requestBody);
    }
    report.rule();
    report.heading(QStringLiteral("Response"), 12);
    report.pairs(QStringLiteral("Response headers"), responseHeaders);
    flow.addGap(8);
    report.heading(QStringLiteral("Body"), 10);
    flow.addGap(4);
    report.body(responseBody);
    if (truncated) {
        flow.addGap(8);
        // The number is fixed text, so a change of responseBodyLimit has to be repeated here. It
        // counts characters after hiding and shortening, not those received.
        flow.addText(QStringLiteral("[ Content truncated: first 200000 characters shown ]"),
                     reportFont(fonts.base, 8, QFont::Bold), greyText);
    }
    // Must come last: it produces the document from the blocks added so far.
    return flow.finish({.title = QStringLiteral("Orvella - ") + summary.method,
                        .author = QStringLiteral("Orvella"),
                        .creator = QStringLiteral("Orvella")});
}

} // namespace orvella
