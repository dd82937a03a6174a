#pragma once

#include "services/text/packed_text.h"

#include <QString>

#include <array>

namespace orvella {

struct HttpResult;
struct PdfRequestInfo;

// The file formats a response can be saved in, in the order the save dialog lists them.
enum class ResponseFormat { json, xml, html, txt, pdf };

inline constexpr std::array<ResponseFormat, 5> allResponseFormats = {
    ResponseFormat::json, ResponseFormat::xml, ResponseFormat::html, ResponseFormat::txt,
    ResponseFormat::pdf};

struct ResponseFormatInfo {
    // The extension without its point: "json", "xml", "html", "txt", "pdf".
    static QString name(ResponseFormat format);
    // The name in upper case: "JSON", "XML"...
    static QString label(ResponseFormat format);
};

// Saving a response to a file.
class ResponseSave {
public:
    // The format that fits the response: by its content type, else by the start of its body.
    static ResponseFormat suggested(const HttpResult& result);
    static bool isPdf(const HttpResult& result);
    // `path` when it already ends with the format's extension (in any letter case), else with it added.
    static QString withExtension(const QString& path, ResponseFormat format);
    // Writes the file at `path`, replacing an existing one only when `path` is the `confirmedPath` the
    // user chose (else OverwriteRefusedError: an added extension must not hit another file). PDF: a PDF
    // response with its bytes as it came, else the report of `summary` and the response with
    // `formattedText` as its body. Other formats: the body's bytes as received when it is no text, or
    // when `text` is the body itself and nothing is hidden; else `text` as UTF-8. `protect` hides
    // sensitive values (not inside a PDF response or other bytes). Throws AppError when the report cannot
    // be built or the file cannot be written.
    static void write(const QString& path, const QString& confirmedPath, const HttpResult& result,
                      ResponseFormat format, const PackedText& text, bool protect,
                      const PackedText& formattedText, const PdfRequestInfo& summary);
};

} // namespace orvella
