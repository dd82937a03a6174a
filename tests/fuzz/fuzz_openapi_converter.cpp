// OpenAPI and Swagger descriptions; the first byte chooses JSON or YAML text.
#include "converted_document.h"

#include "models/document_json.h"
#include "services/interchange/openapi_converter.h"

using namespace orvella;
using nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QString text = fuzz::textOf(data + 1, size - 1);
    ordered_json document;
    // An even first byte reads the rest as JSON, an odd one as YAML, so both readers are reached
    // from one corpus.
    if (data[0] % 2 == 0) {
        try {
            document = parseBoundedJson(text.toStdString());
        } catch (const FormatError&) {
            return 0;
        } catch (const ordered_json::exception&) {
            return 0;
        }
    } else {
        // An empty result means the text was not taken as a specification, which is an accepted
        // outcome and ends the run.
        std::optional<ordered_json> spec = OpenApiConverter::fromYaml(text.toStdString());
        if (!spec)
            return 0;
        fuzz::expect(OpenApiConverter::isSpec(*spec), "YAML is read only as a specification");
        document = std::move(*spec);
    }
    // JSON text can parse to an array, a number or any other value, so only an object recognised
    // as a specification goes on to the converter.
    if (!document.is_object() || !OpenApiConverter::isSpec(document))
        return 0;
    try {
        fuzz::expectConvertedDocument(OpenApiConverter::convert(document));
    } catch (const FormatError&) {
    } catch (const ordered_json::exception&) {
    }
    return 0;
}
