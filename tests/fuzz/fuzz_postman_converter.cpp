// Postman collections and environments, read as the import reads JSON files.
#include "converted_document.h"

#include "models/document_json.h"
#include "services/interchange/postman_converter.h"

using namespace orvella;
using nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ordered_json document;
    try {
        document = parseBoundedJson(fuzz::textOf(data, size).toStdString());
    } catch (const FormatError&) {
        return 0;
    } catch (const ordered_json::exception&) {
        return 0;
    }
    if (!document.is_object())
        return 0;
    try {
        if (PostmanConverter::isCollection(document))
            fuzz::expectConvertedDocument(PostmanConverter::convert(document));
        else if (PostmanConverter::isEnvironment(document))
            fuzz::expectConvertedDocument(PostmanConverter::convertEnvironment(document));
    } catch (const FormatError&) {
        // A list-valued key holding something else: an unreadable file.
    } catch (const ordered_json::exception&) {
    }
    return 0;
}
