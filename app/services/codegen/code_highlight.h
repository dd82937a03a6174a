#pragma once

#include "services/codegen/code_snippets.h"
#include "services/text/styled_text.h"
#include "services/text/syntax_highlight.h"

#include <QString>
#include <QStringView>

namespace orvella {

// Colours a whole code snippet of a snippet language; see highlightCodeById.
StyledRuns highlightCode(const QString& code, CodeLanguage language, const SyntaxPalette& palette);

// The highlighter identifier of a snippet language ("cs" for C#, "javascript" for Node.js).
QStringView highlighterId(CodeLanguage language);

// Colours a whole code snippet with the lexical table of a highlighter identifier (see codeGrammar).
// Classified pieces set their foreground colour; the rest sets nothing and inherits the caller's
// base style. Joined, the runs are the code. An unknown identifier gives one unstyled run.
StyledRuns highlightCodeById(const QString& code, QStringView highlighterId, const SyntaxPalette& palette);

} // namespace orvella
