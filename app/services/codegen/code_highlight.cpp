/*
 * Turns source text into coloured runs, driven by a lexical table instead of separate code for
 * each language. CodeScanner walks the text once and cuts it into pieces with an optional role;
 * highlightCodeById looks up the table, turns roles into palette colours and joins neighbours of
 * equal style. Two flags carry context from piece to piece: whether the line already holds
 * something other than white space, and whether the next word is a declared name. The scan
 * functions share one position: each either consumes text and returns true, or leaves the position
 * alone so that the next can try.
 */
#include "services/codegen/code_highlight.h"

#include "services/codegen/code_grammars.h"

#include <optional>

namespace orvella {

namespace {

// A stretch of the code as offset and length in UTF-16 units; no role means uncoloured. It holds
// no text, so it has meaning only beside the code it was cut from.
struct Piece {
    qsizetype start;
    qsizetype length;
    std::optional<SyntaxRole> role;
};

// One pass over the code, left to right; every character lands in exactly one piece.
class CodeScanner {
public:
    // Keeps a view and a reference, so the code and the grammar must both outlive the scanner.
    CodeScanner(QStringView code, const CodeGrammar& grammar) : m_code(code), m_grammar(grammar) {}

    // Good for one call: afterwards m_pos stands at the end of the code and the pieces have been
    // moved out.
    std::vector<Piece> scan() {
        while (m_pos < m_code.size()) {
            const QChar c = m_code[m_pos];
            if (c.isSpace()) {
                scanSpace();
                continue;
            }
            // The first match wins, so the order settles overlaps. A string is consumed in one
            // step, so a comment opener inside it is not seen here. When nothing matches, one unit
            // goes out uncoloured, which keeps the loop moving.
            if (!(scanLineComment() || scanBlockComment() || scanPreprocessorLine() || scanMetaBlock() ||
                  scanMetaWord() || scanString() || scanAnnotation() || scanVariable() || scanNumber() ||
                  scanWord()))
                addPiece(1, std::nullopt);
        }
        return std::move(m_pieces);
    }

private:
    // An empty text matches nothing; otherwise an empty entry in the table would match at every
    // position.
    bool startsWith(qsizetype at, const QString& text) const {
        return !text.isEmpty() && m_code.sliced(at).startsWith(text);
    }
    bool isWordStart(qsizetype at) const {
        if (at >= m_code.size())
            return false;
        const QChar c = m_code[at];
        return c.isLetter() || c == u'_' || m_grammar.wordExtraChars.contains(c);
    }
    bool isWordChar(qsizetype at) const {
        if (at >= m_code.size())
            return false;
        const QChar c = m_code[at];
        return c.isLetterOrNumber() || c == u'_' || m_grammar.wordExtraChars.contains(c);
    }
    qsizetype wordEnd(qsizetype from) const {
        qsizetype end = from;
        while (isWordChar(end))
            ++end;
        return end;
    }
    // Stops before the line end, which is left to scanSpace: that is where m_lineHasContent is
    // cleared.
    qsizetype lineEnd(qsizetype from) const {
        const qsizetype nl = m_code.indexOf(u'\n', from);
        return nl < 0 ? m_code.size() : nl;
    }

    // Clears m_expectTitle with every piece added here, so the expectation survives white space
    // only: if "class" announces a title, "Foo" gets it in "class Foo", but a bracket in between
    // cancels it.
    void addPiece(qsizetype length, std::optional<SyntaxRole> role) {
        m_pieces.push_back({m_pos, length, role});
        m_pos += length;
        m_lineHasContent = true;
        m_expectTitle = false;
    }

    // Adds its piece directly, because addPiece would mark the line as filled and drop an expected
    // title.
    void scanSpace() {
        const qsizetype start = m_pos;
        while (m_pos < m_code.size() && m_code[m_pos].isSpace()) {
            if (m_code[m_pos] == u'\n')
                m_lineHasContent = false;
            ++m_pos;
        }
        m_pieces.push_back({start, m_pos - start, std::nullopt});
    }

    bool scanLineComment() {
        for (const QString& prefix : m_grammar.lineComments) {
            if (startsWith(m_pos, prefix)) {
                addPiece(lineEnd(m_pos) - m_pos, SyntaxRole::comment);
                return true;
            }
        }
        return false;
    }

    bool scanDelimited(const std::vector<DelimitedRule>& rules, SyntaxRole role) {
        for (const DelimitedRule& rule : rules) {
            if (!startsWith(m_pos, rule.open))
                continue;
            const qsizetype close = m_code.indexOf(rule.close, m_pos + rule.open.size());
            addPiece((close < 0 ? m_code.size() : close + rule.close.size()) - m_pos, role);
            return true;
        }
        return false;
    }

    bool scanBlockComment() {
        if (m_grammar.blockCommentsAtLineStart && m_lineHasContent)
            return false;
        return scanDelimited(m_grammar.blockComments, SyntaxRole::comment);
    }

    bool scanPreprocessorLine() {
        if (!m_grammar.preprocessorLines || m_lineHasContent || m_code[m_pos] != u'#')
            return false;
        addPiece(lineEnd(m_pos) - m_pos, SyntaxRole::attr);
        return true;
    }

    bool scanMetaBlock() { return scanDelimited(m_grammar.metaBlocks, SyntaxRole::attr); }

    bool scanMetaWord() {
        for (const QString& word : m_grammar.metaWords) {
            if (startsWith(m_pos, word)) {
                addPiece(word.size(), SyntaxRole::attr);
                return true;
            }
        }
        return false;
    }

    bool scanString() {
        for (const StringRule& rule : m_grammar.strings) {
            if (!startsWith(m_pos, rule.open))
                continue;
            qsizetype at = m_pos + rule.open.size();
            while (at < m_code.size()) {
                const QChar c = m_code[at];
                // Tested before the closer, so that an escaped quote does not end the string. The
                // limit keeps a backslash that is the last character from pushing the position
                // past the end.
                if (rule.escapes && c == u'\\') {
                    at = std::min(at + 2, m_code.size());
                } else if (startsWith(at, rule.close)) {
                    at += rule.close.size();
                    break;
                } else if (!rule.multiline && c == u'\n') {
                    // The line end stays outside the string, so an unclosed literal colours no
                    // more than its own line.
                    break;
                } else {
                    ++at;
                }
            }
            addPiece(at - m_pos, SyntaxRole::string);
            return true;
        }
        return false;
    }

    bool scanAnnotation() {
        if (m_grammar.annotation.isNull() || m_code[m_pos] != m_grammar.annotation || !isWordStart(m_pos + 1))
            return false;
        addPiece(wordEnd(m_pos + 1) - m_pos, SyntaxRole::attr);
        return true;
    }

    bool scanVariable() {
        for (const QString& prefix : m_grammar.variablePrefixes) {
            if (startsWith(m_pos, prefix) && isWordStart(m_pos + prefix.size())) {
                addPiece(wordEnd(m_pos + prefix.size()) - m_pos, SyntaxRole::attr);
                return true;
            }
        }
        return false;
    }

    bool scanNumber() {
        const auto isDigit = [this](qsizetype at) {
            return at < m_code.size() && m_code[at].unicode() >= u'0' && m_code[at].unicode() <= u'9';
        };
        if (!isDigit(m_pos))
            return false;
        qsizetype at = m_pos + 1;
        const auto digits = [&] {
            while (isDigit(at) || (at < m_code.size() && m_code[at] == u'_'))
                ++at;
        };
        // A radix prefix counts only with a word character behind it. For "0x1F" wordEnd then
        // takes "x1F" in one go, hex letters and underscores included.
        const bool radix = m_code[m_pos] == u'0' && at < m_code.size() &&
                           QStringView(u"xXbBoO").contains(m_code[at]) && isWordChar(at + 1);
        if (radix) {
            at = wordEnd(at);
        } else {
            digits();
            // The dot belongs to the number only before a digit, so in "1..5" the number is just
            // "1".
            if (at + 1 < m_code.size() && m_code[at] == u'.' && isDigit(at + 1)) {
                ++at;
                digits();
            }
            // An exponent needs a digit after its optional sign. In "2e-3" the position goes from
            // 1 to 3 and ends at 4; in "2em" it stays at 1 and "em" is taken below as a suffix.
            if (at < m_code.size() && (m_code[at] == u'e' || m_code[at] == u'E')) {
                qsizetype exp = at + 1;
                if (exp < m_code.size() && (m_code[exp] == u'+' || m_code[exp] == u'-'))
                    ++exp;
                if (isDigit(exp)) {
                    at = exp;
                    digits();
                }
            }
            at = wordEnd(at); // type suffixes such as 10L, 1.5f, 8u32
        }
        addPiece(at - m_pos, SyntaxRole::number);
        return true;
    }

    bool scanWord() {
        if (!isWordStart(m_pos))
            return false;
        qsizetype end = wordEnd(m_pos);
        // A '!' before '=' is left to the operator, so "a!=b" keeps "a" as the whole word.
        const bool bang = end < m_code.size() && m_code[end] == u'!' &&
                          (end + 1 >= m_code.size() || m_code[end + 1] != u'=');
        if (m_grammar.wordQuestionSuffix && end < m_code.size() && (m_code[end] == u'?' || bang))
            ++end;
        else if (m_grammar.bangMacros && bang) {
            addPiece(end + 1 - m_pos, SyntaxRole::tag);
            return true;
        }
        const QString word = m_code.sliced(m_pos, end - m_pos).toString();
        if (m_grammar.keywords.contains(word)) {
            addPiece(end - m_pos, SyntaxRole::keyword);
            // Has to follow addPiece, which clears the flag. Only words listed as keywords can
            // announce a title.
            m_expectTitle = m_grammar.titleAfter.contains(word);
        } else if (m_grammar.literals.contains(word)) {
            addPiece(end - m_pos, SyntaxRole::literal);
        } else if (m_grammar.builtIns.contains(word)) {
            addPiece(end - m_pos, SyntaxRole::tag);
        } else if (m_grammar.variables.contains(word)) {
            addPiece(end - m_pos, SyntaxRole::attr);
        } else {
            // The flag is read while the argument is built, before addPiece clears it.
            addPiece(end - m_pos, m_expectTitle ? std::optional(SyntaxRole::key) : std::nullopt);
        }
        return true;
    }

    QStringView m_code;
    const CodeGrammar& m_grammar;
    std::vector<Piece> m_pieces;
    qsizetype m_pos = 0;
    bool m_lineHasContent = false;
    bool m_expectTitle = false;
};

} // namespace

QStringView highlighterId(CodeLanguage language) {
    switch (language) {
    case CodeLanguage::javascript:
    case CodeLanguage::nodejs:
        return u"javascript";
    case CodeLanguage::python:
        return u"python";
    case CodeLanguage::php:
        return u"php";
    case CodeLanguage::dart:
        return u"dart";
    case CodeLanguage::java:
        return u"java";
    case CodeLanguage::csharp:
        return u"cs";
    case CodeLanguage::go:
        return u"go";
    case CodeLanguage::ruby:
        return u"ruby";
    case CodeLanguage::swift:
        return u"swift";
    case CodeLanguage::kotlin:
        return u"kotlin";
    case CodeLanguage::cpp:
        return u"cpp";
    case CodeLanguage::rust:
        return u"rust";
    }
    // A language without a case above gets an empty identifier.
    return {};
}

StyledRuns highlightCode(const QString& code, CodeLanguage language, const SyntaxPalette& palette) {
    return highlightCodeById(code, highlighterId(language), palette);
}

StyledRuns highlightCodeById(const QString& code, QStringView highlighterId, const SyntaxPalette& palette) {
    const CodeGrammar* grammar = codeGrammar(highlighterId);
    if (!grammar)
        return {StyledRun{code, {}}};
    StyledRuns runs;
    for (const Piece& piece : CodeScanner(code, *grammar).scan()) {
        RunStyle style;
        if (piece.role)
            style.foreground = palette.colour(*piece.role);
        // Joins neighbours of equal style: "a + b" is five pieces but, with plain names, one run.
        // This also reunites a surrogate pair that the scanner cut into two uncoloured units.
        if (!runs.empty() && runs.back().style == style)
            runs.back().text += code.sliced(piece.start, piece.length);
        else
            runs.push_back({code.sliced(piece.start, piece.length), style});
    }
    return runs;
}

} // namespace orvella
