// Code colouring of one line; the first byte chooses the language.
#include "fuzz_support.h"

#include "services/text/syntax_highlight.h"

#include <array>

using namespace orvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const std::array<QString, 5> languages = {QStringLiteral("json"), QStringLiteral("xml"),
                                                     QStringLiteral("html"), QStringLiteral("javascript"),
                                                     QStringLiteral("text")};
    // The remainder keeps the index inside the list for every byte value: 7 % 5 = 2 picks "html".
    const QString& language = languages[data[0] % languages.size()];
    const QString line = fuzz::textOf(data + 1, size - 1);

    // Holds where the next token has to start. Tokens of 3 and 2 characters must start at 0 and 3
    // and leave 5 here, the line's size; an empty line must give no tokens, since a token of
    // length 0 is refused.
    qsizetype covered = 0;
    for (const SyntaxToken& token : tokenizeLine(line, language)) {
        fuzz::expect(token.start == covered && token.length > 0, "tokens follow each other without gaps");
        covered += token.length;
    }
    fuzz::expect(covered == line.size(), "tokens cover the whole line");
    fuzz::expect(joinedText(highlightLine(line, language, SyntaxPalette::dark)) == line,
                 "coloured runs join to the line");
    return 0;
}
