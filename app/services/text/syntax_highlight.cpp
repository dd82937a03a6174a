#include "services/text/syntax_highlight.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace orvella {

// The patterns run over response bodies, so every repetition is possessive: PCRE2's JIT stack
// otherwise gives up silently on long strings. Each possessive form matches exactly what the
// backtracking form would.
namespace {

// A kind of token of a language. A quoted kind starts with `quote`; when it may run open, its pattern
// also matches an unclosed one to the end of the line, with the closing character in its only group.
struct TokenKind {
    QString pattern;
    SyntaxRole role;
    char16_t quote = 0;
    bool mayRunOpen = false;
};

// The kinds of a language as one pattern, each kind a group; without the quoted kinds known to run open.
// An unclosed quote leaves every later one of its character unclosed too (the scan for its close reads
// the rest of the line as the later one's would), so once one is found the others are not looked for:
// looking would read the rest of the line again for each, and a long line would take minutes.
class Grammar {
public:
    explicit Grammar(std::vector<TokenKind> kinds) : m_kinds(std::move(kinds)) {
        for (const TokenKind& kind : m_kinds)
            if (kind.quote && !m_quotes.contains(QChar(kind.quote)))
                m_quotes.append(QChar(kind.quote));
        for (unsigned open = 0; open < (1u << m_quotes.size()); ++open)
            m_variants.push_back(variant(open));
    }

    // Calls onToken(kind, start, end) for the tokens from left to right; the stretches between are plain.
    template <typename OnToken> void scan(QStringView line, OnToken&& onToken) const {
        unsigned open = 0;
        // The line is checked for broken surrogate pairs by the first search only, as a global match does:
        // checking it at every token would read it once per token.
        auto check = QRegularExpression::NoMatchOption;
        for (qsizetype at = 0; at < line.size();) {
            const Variant& v = m_variants[open];
            const QRegularExpressionMatch m =
                v.pattern.match(line, at, QRegularExpression::NormalMatch, check);
            check = QRegularExpression::DontCheckSubjectStringMatchOption;
            if (!m.hasMatch())
                return;
            const auto group = std::find_if(v.groups.begin(), v.groups.end(),
                                            [&](const Group& g) { return m.capturedStart(g.token) >= 0; });
            const TokenKind& kind = m_kinds[group->kind];
            if (kind.mayRunOpen && m.capturedStart(group->token + 1) < 0) {
                open |= 1u << m_quotes.indexOf(QChar(kind.quote));
                at = m.capturedStart() + 1;
                continue;
            }
            onToken(group->kind, m.capturedStart(), m.capturedEnd());
            at = m.capturedEnd();
        }
    }

    const TokenKind& kind(std::size_t index) const { return m_kinds[index]; }

private:
    struct Group {
        std::size_t kind;
        int token; // the group of the whole token; a kind that may run open has its close in the next
    };
    struct Variant {
        QRegularExpression pattern;
        std::vector<Group> groups;
    };

    Variant variant(unsigned open) const {
        Variant v;
        QStringList alternatives;
        int group = 1;
        for (std::size_t k = 0; k < m_kinds.size(); ++k) {
            const TokenKind& kind = m_kinds[k];
            if (kind.quote && (open & (1u << m_quotes.indexOf(QChar(kind.quote)))))
                continue;
            alternatives << QLatin1Char('(') + kind.pattern + QLatin1Char(')');
            v.groups.push_back({k, group});
            group += kind.mayRunOpen ? 2 : 1;
        }
        v.pattern = QRegularExpression(alternatives.join(QLatin1Char('|')));
        v.pattern.optimize();
        return v;
    }

    std::vector<TokenKind> m_kinds;
    QList<QChar> m_quotes;
    std::vector<Variant> m_variants; // by the set of quotes known to run open
};

// A string between `q` quotes with backslash escapes, closed or running to the end of the line.
QString quoted(char16_t q) {
    return QStringLiteral(R"(%1(?:[^%1\\]++|\\.)*+(?:(%1)|\\?$))").arg(QChar(q));
}

const Grammar& jsonGrammar() {
    static const Grammar grammar({
        {QStringLiteral(R"("(?:[^"\\]++|\\.)*+"(?=\s*+:))"), SyntaxRole::key, u'"'},
        {quoted(u'"'), SyntaxRole::string, u'"', true},
        {QStringLiteral(R"(-?\d++(?:\.\d++)?+(?:[eE][+-]?+\d++)?+)"), SyntaxRole::number},
        {QStringLiteral(R"(\b(?:true|false|null)\b)"), SyntaxRole::literal},
    });
    return grammar;
}

// The fraction stays backtrackable: "1.5x" must still give the number 1 before the dot.
const Grammar& jsGrammar() {
    static const Grammar grammar({
        {QStringLiteral("//[^\\n]*+"), SyntaxRole::comment},
        {quoted(u'"'), SyntaxRole::string, u'"', true},
        {quoted(u'\''), SyntaxRole::string, u'\'', true},
        {quoted(u'`'), SyntaxRole::string, u'`', true},
        {QStringLiteral(R"(\b\d++(?:\.\d++)?\b)"), SyntaxRole::number},
        {QStringLiteral(R"(\b(?:function|const|let|var|return|if|else|for|while|do|switch|case|break|)"
                        R"(continue|new|class|extends|import|export|from|async|await|try|catch|throw|typeof|)"
                        R"(instanceof|in|of)\b)"),
         SyntaxRole::keyword},
        {QStringLiteral(R"(\b(?:true|false|null|undefined|this)\b)"), SyntaxRole::literal},
    });
    return grammar;
}

// A tag, or a run of text; a "<" with no ">" after it is neither.
const Grammar& markupGrammar() {
    static const Grammar grammar({
        {QStringLiteral("<[^>]*+(?:(>)|$)"), SyntaxRole::tag, u'<', true},
        {QStringLiteral("[^<]++"), SyntaxRole::plain},
    });
    return grammar;
}

const QRegularExpression& attrValue() {
    static const QRegularExpression re(QStringLiteral(R"("[^"]*+"|'[^']*+')"));
    return re;
}

class TokenList {
public:
    explicit TokenList(std::vector<SyntaxToken>& tokens) : m_tokens(tokens) {}
    void add(qsizetype start, qsizetype length, SyntaxRole role) {
        if (length > 0)
            m_tokens.push_back({start, length, role});
    }

private:
    std::vector<SyntaxToken>& m_tokens;
};

// Each token takes its kind's role; stretches between them are plain.
void tokenizeByKinds(QStringView line, const Grammar& grammar, std::vector<SyntaxToken>& out) {
    TokenList tokens(out);
    qsizetype pos = 0;
    grammar.scan(line, [&](std::size_t kind, qsizetype start, qsizetype end) {
        tokens.add(pos, start - pos, SyntaxRole::plain);
        tokens.add(start, end - start, grammar.kind(kind).role);
        pos = end;
    });
    tokens.add(pos, line.size() - pos, SyntaxRole::plain);
}

void tokenizeMarkup(QStringView line, std::vector<SyntaxToken>& out) {
    TokenList tokens(out);
    qsizetype pos = 0;
    const Grammar& grammar = markupGrammar();
    grammar.scan(line, [&](std::size_t kind, qsizetype start, qsizetype end) {
        tokens.add(pos, start - pos, SyntaxRole::plain); // a "<" with no ">" after it
        pos = end;
        if (grammar.kind(kind).role != SyntaxRole::tag) {
            tokens.add(start, end - start, SyntaxRole::plain);
            return;
        }
        const QStringView tag = line.sliced(start, end - start);
        qsizetype inner = 0;
        auto values = attrValue().globalMatch(tag);
        while (values.hasNext()) {
            const QRegularExpressionMatch v = values.next();
            tokens.add(start + inner, v.capturedStart() - inner, SyntaxRole::tag);
            tokens.add(start + v.capturedStart(), v.capturedLength(), SyntaxRole::string);
            inner = v.capturedEnd();
        }
        tokens.add(start + inner, tag.size() - inner, SyntaxRole::tag);
    });
    tokens.add(pos, line.size() - pos, SyntaxRole::plain);
}

bool isLeadingSpace(QChar c) {
    return c.isSpace() || c == QChar(0xFEFF);
}

} // namespace

const SyntaxPalette SyntaxPalette::light{
    QColor(0x04, 0x51, 0xA5), QColor(0xA3, 0x15, 0x15), QColor(0x09, 0x86, 0x58),
    QColor(0x00, 0x00, 0xFF), QColor(0x80, 0x00, 0x00), QColor(0xE5, 0x00, 0x00),
    QColor(0x00, 0x00, 0xFF), QColor(0x00, 0x80, 0x00), QColor(0x1F, 0x23, 0x28)};

const SyntaxPalette SyntaxPalette::dark{
    QColor(0x9C, 0xDC, 0xFE), QColor(0xCE, 0x91, 0x78), QColor(0xB5, 0xCE, 0xA8),
    QColor(0x56, 0x9C, 0xD6), QColor(0x56, 0x9C, 0xD6), QColor(0x9C, 0xDC, 0xFE),
    QColor(0x56, 0x9C, 0xD6), QColor(0x6A, 0x99, 0x55), QColor(0xD4, 0xD4, 0xD4)};

const SyntaxPalette SyntaxPalette::slate{
    QColor(0x7D, 0xD3, 0xFC), QColor(0xFD, 0xBA, 0x74), QColor(0xA7, 0xF3, 0xD0),
    QColor(0xC4, 0xB5, 0xFD), QColor(0x7D, 0xD3, 0xFC), QColor(0x93, 0xC5, 0xFD),
    QColor(0xC4, 0xB5, 0xFD), QColor(0x64, 0x74, 0x8B), QColor(0xE2, 0xE8, 0xF0)};

QColor SyntaxPalette::colour(SyntaxRole role) const {
    switch (role) {
    case SyntaxRole::key:
        return key;
    case SyntaxRole::string:
        return string;
    case SyntaxRole::number:
        return number;
    case SyntaxRole::literal:
        return literal;
    case SyntaxRole::tag:
        return tag;
    case SyntaxRole::attr:
        return attr;
    case SyntaxRole::keyword:
        return keyword;
    case SyntaxRole::comment:
        return comment;
    case SyntaxRole::plain:
        break;
    }
    return plain;
}

const SyntaxPalette& syntaxPaletteFor(AppThemeId theme) {
    const int index = appThemeIndex(theme);
    if (index <= appThemeIndex(AppThemeId::green))
        return SyntaxPalette::light;
    if (theme == AppThemeId::dark)
        return SyntaxPalette::dark;
    return SyntaxPalette::slate;
}

QString detectLanguage(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && isLeadingSpace(text[i]))
        ++i;
    const QStringView rest = text.sliced(i);
    if (rest.startsWith(u'{') || rest.startsWith(u'['))
        return QStringLiteral("json");
    if (rest.startsWith(u"<?xml"))
        return QStringLiteral("xml");
    if (rest.startsWith(u'<'))
        return QStringLiteral("html");
    return QStringLiteral("text");
}

std::vector<SyntaxToken> tokenizeLine(QStringView line, QStringView language) {
    std::vector<SyntaxToken> tokens;
    if (line.isEmpty())
        return tokens;
    if (language == u"json") {
        tokenizeByKinds(line, jsonGrammar(), tokens);
    } else if (language == u"javascript") {
        tokenizeByKinds(line, jsGrammar(), tokens);
    } else if (language == u"xml" || language == u"html") {
        tokenizeMarkup(line, tokens);
    } else {
        tokens.push_back({0, line.size(), SyntaxRole::plain});
    }
    return tokens;
}

StyledRuns highlightLine(const QString& line, QStringView language, const SyntaxPalette& palette) {
    StyledRuns runs;
    for (const SyntaxToken& token : tokenizeLine(line, language))
        runs.push_back({line.sliced(token.start, token.length), {palette.colour(token.role), std::nullopt}});
    return runs;
}

} // namespace orvella
