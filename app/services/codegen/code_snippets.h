#pragma once

#include "models/saved_request.h"
#include "services/http/request_service.h"

#include <QList>
#include <QString>

namespace orvella {

// The snippet target languages, in the order of the language list.
enum class CodeLanguage {
    javascript,
    python,
    php,
    dart,
    java,
    csharp,
    nodejs,
    go,
    ruby,
    swift,
    kotlin,
    cpp,
    rust
};

// All languages in list order.
const QList<CodeLanguage>& codeLanguages();
// The name shown in the language list ("JavaScript", "C#", ...), the same in every UI language.
QString codeLanguageLabel(CodeLanguage language);

// A small self-contained program in the language that performs the request and prints the response
// body. Every line ends with a line feed. References without a value stay as written. Never fails.
QString buildSnippet(CodeLanguage language, const SavedRequest& request, const VariableMap& variables);

// The text as a JSON string literal: quote, backslash and control characters escaped, unpaired
// surrogates as \u escapes, everything else as it is.
QString jsonStringLiteral(const QString& text);

} // namespace orvella
