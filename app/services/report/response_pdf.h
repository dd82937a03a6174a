#pragma once

#include "services/report/pdf_flow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvella {

struct HttpResult;
struct PdfRequestInfo;
struct SyntaxPalette;

// The PDF report of a response and the request that produced it. Its texts are English and fixed.
class ResponsePdf {
public:
    static constexpr qsizetype responseBodyLimit = 200000;
    static constexpr qsizetype requestBodyLimit = 50000;
    // Printed lines of rows and bodies hold at most this many characters.
    static constexpr qsizetype lineLength = 90;

    // `bodyText` is the formatted response body. With `protect`, the summary is redacted and sensitive
    // response values are hidden. Needs a GUI application for its fonts; throws AppError when a font
    // or the icon is missing or the document cannot be painted.
    static QByteArray build(bool protect, const QString& bodyText, const PdfRequestInfo& summary,
                            const HttpResult& result);
    // Base64 runs of 64 characters or more inside quotes or tags shortened to 30 characters and a count.
    static QString truncateBase64(const QString& text);

    static QString _formatBytes(qint64 size);
    static QString _two(int n);
    // Lines of at most `lineLength` characters, continuations indented like their line.
    static QStringList _wrap(const QString& text);
    // One paragraph per non-empty source line, coloured and broken like `_wrap`.
    static std::vector<std::vector<PdfLine>> _colored(const QString& text, const SyntaxPalette& palette);
    // Truncation and hidden-value markers split out as pieces of their own colour.
    static PdfLine _markTruncated(const PdfLine& pieces);
};

} // namespace orvella
