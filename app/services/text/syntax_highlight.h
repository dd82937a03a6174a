#pragma once

#include "services/text/styled_text.h"
#include "models/app_theme_id.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <vector>

namespace orvella {

// What a piece of code is, for colouring.
enum class SyntaxRole : quint8 { key, string, number, literal, tag, attr, keyword, comment, plain };

// The colours of code colouring, one per role.
struct SyntaxPalette {
    QColor key;
    QColor string;
    QColor number;
    QColor literal;
    QColor tag;
    QColor attr;
    QColor keyword;
    QColor comment;
    QColor plain;

    QColor colour(SyntaxRole role) const;

    static const SyntaxPalette light;
    static const SyntaxPalette dark;
    static const SyntaxPalette slate;
};

// light for the four light themes, dark for `dark`, slate for the other dark themes.
const SyntaxPalette& syntaxPaletteFor(AppThemeId theme);

// "json", "xml", "html" or "text", from how the text starts after leading white space.
QString detectLanguage(QStringView text);

// One coloured stretch of a line: [start, start + length).
struct SyntaxToken {
    qsizetype start = 0;
    qsizetype length = 0;
    SyntaxRole role = SyntaxRole::plain;

    bool operator==(const SyntaxToken&) const = default;
};

// Tokens that cover the whole line in order (none for an empty line). Languages: "json", "xml",
// "html", "javascript"; anything else is one plain token.
std::vector<SyntaxToken> tokenizeLine(QStringView line, QStringView language);

// The tokens of the line as runs that set only their foreground colour; joined, they are the line.
StyledRuns highlightLine(const QString& line, QStringView language, const SyntaxPalette& palette);

} // namespace orvella
