#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace orvella {

struct StringRule {
    QString open;
    QString close;
    bool escapes = true;    // a backslash escapes the next character
    bool multiline = false; // the string may run over line ends
};

struct DelimitedRule {
    QString open;
    QString close;
};

// The lexical table of one language for the code colourer. The colourer tries, at each position:
// comments, meta, strings, variables, numbers, then words; anything else stays uncoloured.
struct CodeGrammar {
    QStringList lineComments;
    std::vector<DelimitedRule> blockComments;
    bool blockCommentsAtLineStart = false; // opener must begin a line (Ruby's =begin)
    std::vector<StringRule> strings;       // longer openers before their prefixes
    std::vector<DelimitedRule> metaBlocks; // Rust's #[...]
    QStringList metaWords;                 // exact texts such as "<?php"
    bool preprocessorLines = false;        // a line whose first non-blank is '#' is meta
    QChar annotation;                      // this character followed by a word is meta
    QStringList variablePrefixes;          // these followed by a word are variables
    QString wordExtraChars;                // characters that may appear in words besides letters, digits, '_'
    bool wordQuestionSuffix = false;       // a trailing '?' or '!' belongs to the word (Ruby)
    bool bangMacros = false;               // a word followed by '!' is a built-in macro (Rust)
    QSet<QString> keywords;
    QSet<QString> literals;
    QSet<QString> builtIns; // built-ins and types
    QSet<QString> variables;
    QSet<QString> titleAfter; // the next word after one of these names a declaration
};

// The table for a highlighter identifier ("javascript", "python", "php", "dart", "java", "cs", "go",
// "ruby", "swift", "kotlin", "cpp", "rust"), or null for an unknown one.
const CodeGrammar* codeGrammar(QStringView highlighterId);

} // namespace orvella
