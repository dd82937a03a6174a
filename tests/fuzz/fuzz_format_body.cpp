// Body formatting; the first byte chooses the content type, the rest is the body.
#include "fuzz_support.h"

#include "services/text/body_formatter.h"

#include <array>

using namespace orvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const std::array<QString, 5> types = {
        QStringLiteral("application/json"), QStringLiteral("text/html; charset=utf-8"),
        QStringLiteral("application/xml"), QString(), QStringLiteral("text/plain")};
    const QString& type = types[data[0] % types.size()];
    const QString body = fuzz::textOf(data + 1, size - 1);
    const QString formatted = formatBody(body, type);
    fuzz::expect(formatted.trimmed().isEmpty() == body.trimmed().isEmpty(),
                 "formatting keeps a body empty exactly when it was empty");
    // A response is formatted from its UTF-8, with its indentation counted: the same text.
    if (type == types[0])
        fuzz::expect(formatBody(PackedText(body), type) == formatted,
                     "a packed JSON body formats as its string does");
    // Markup too; one laid out so already is kept as received.
    if (type == types[1] || type == types[2]) {
        const PackedText packed = formatBody(PackedText(body), type);
        fuzz::expect(packed == formatted || (packed == body && body.startsWith(formatted)),
                     "a packed markup body formats as its string does");
        // The start of markup is laid out as if the text ended there.
        const QString half = body.first(body.size() / 2);
        if (const std::optional<QString> start = formattedStart(half, type, 64))
            fuzz::expect(formatBody(half, type).startsWith(*start),
                         "the start of half a markup body starts that half laid out");
    }
    if (const std::optional<QString> start = formattedStart(body, type, 64))
        fuzz::expect(start->size() <= 64 && !start->isEmpty(),
                     "the start of a formatted body is as long as asked at most");
    return 0;
}
