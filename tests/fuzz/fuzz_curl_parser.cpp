// cURL command lines: either a request or CurlParseException, never anything else.
#include "fuzz_support.h"

#include "services/codegen/curl_parser.h"

using namespace orvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString command = fuzz::textOf(data, size);
    // Tokenizing sits outside the try block, so it has to cope with any text: even a
    // CurlParseException thrown here would escape uncaught and end the run, while parse may refuse
    // its input that way.
    CurlParser::tokenize(command);
    try {
        const SavedRequest request = CurlParser::parse(command, QStringLiteral("c"));
        fuzz::expect(!request.method.isEmpty(), "a parsed request has a method");
        fuzz::expect(request.collectionId == u"c", "the request lands in the given collection");
    } catch (const CurlParseException&) {
    }
    return 0;
}
