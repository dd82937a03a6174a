#include "services/text/syntax_highlight.h"

#include <QRegularExpression>

#include <array>

namespace orvella {

// The patterns run over response bodies, so every repetition is possessive: PCRE2's JIT stack
// otherwise gives up silently on long strings. Each possessive form matches exactly what the
// backtracking form would.
namespace {

const QRegularExpression& jsonToken() {
    static const QRegularExpression re(QStringLiteral(
        R"(("(?:[^"\\]++|\\.)*+"(?=\s*+:))|("(?:[^"\\]++|\\.)*+")|(-?\d++(?:\.\d++)?+(?:[eE][+-]?+\d++)?+)|\b(true|false|null)\b)"));
    return re;
}

// The fraction stays backtrackable: "1.5x" must still give the number 1 before the dot.
const QRegularExpression& jsToken() {
    static const QRegularExpression re(QStringLiteral(
        R"((//[^\n]*+)|("(?:[^"\\]++|\\.)*+"|'(?:[^'\\]++|\\.)*+'|`(?:[^`\\]++|\\.)*+`)|(\b\d++(?:\.\d++)?\b))"
        R"(|\b(function|const|let|var|return|if|else|for|while|do|switch|case|break|continue|new|class|extends)"
        R"(|import|export|from|async|await|try|catch|throw|typeof|instanceof|in|of)\b)"
        R"(|\b(true|false|null|undefined|this)\b)"));
    return re;
}

const QRegularExpression& markupToken() {
    static const QRegularExpression re(QStringLiteral("<[^>]*+>|[^<]++"));
    return re;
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

// Matches of `re` from left to right; stretches between them are plain; each match takes the role
// of the first capture group that took part.
void tokenizeByGroups(QStringView line, const QRegularExpression& re, const std::array<SyntaxRole, 5>& roles,
                      int groupCount, std::vector<SyntaxToken>& out) {
    TokenList tokens(out);
    qsizetype pos = 0;
    auto it = re.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart();
        tokens.add(pos, start - pos, SyntaxRole::plain);
        SyntaxRole role = SyntaxRole::plain;
        for (int g = 1; g <= groupCount; ++g) {
            if (m.capturedStart(g) >= 0) {
                role = roles[g - 1];
                break;
            }
        }
        tokens.add(start, m.capturedLength(), role);
        pos = m.capturedEnd();
    }
    tokens.add(pos, line.size() - pos, SyntaxRole::plain);
}

void tokenizeMarkup(QStringView line, std::vector<SyntaxToken>& out) {
    TokenList tokens(out);
    qsizetype pos = 0;
    auto it = markupToken().globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart();
        const qsizetype end = m.capturedEnd();
        tokens.add(pos, start - pos, SyntaxRole::plain); // a "<" with no ">" after it
        if (line[start] != u'<') {
            tokens.add(start, end - start, SyntaxRole::plain);
        } else {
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
        }
        pos = end;
    }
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
        tokenizeByGroups(line, jsonToken(),
                         {SyntaxRole::key, SyntaxRole::string, SyntaxRole::number, SyntaxRole::literal}, 4,
                         tokens);
    } else if (language == u"javascript") {
        tokenizeByGroups(line, jsToken(),
                         {SyntaxRole::comment, SyntaxRole::string, SyntaxRole::number, SyntaxRole::keyword,
                          SyntaxRole::literal},
                         5, tokens);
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
