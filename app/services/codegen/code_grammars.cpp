/*
 * Describes the lexical rules of twelve programming languages as data: comments, strings, word
 * lists and a few special markers. Each function fills a CodeGrammar and leaves the fields its
 * language doesn't need at their defaults. The grammars are built together at the first lookup and
 * kept until the program ends, and codeGrammar() hands out pointers into that table. Where one
 * string opener begins with another, the longer one is listed first.
 */
#include "services/codegen/code_grammars.h"

namespace orvella {

namespace {

QSet<QString> words(const char* list) {
    // The lists are written as several literals that the compiler joins, so a piece needs a
    // trailing space before the next one. Without it "else " and "export" would become the single
    // word "elseexport". Extra spaces do no harm, as empty parts are skipped, and a repeated word
    // collapses in the set.
    const QStringList parts = QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(parts.begin(), parts.end());
}

// The defaults describe the common case, a string with backslash escapes that ends on its own
// line. Raw strings pass false for escapes, and strings that may run over line ends pass true for
// multiline.
StringRule quoted(const char* open, const char* close, bool escapes = true, bool multiline = false) {
    return {QString::fromLatin1(open), QString::fromLatin1(close), escapes, multiline};
}

// Shared by the C-like languages here. It is built during static initialization, so codeGrammar()
// must not be called from another file's static initializer, which might run earlier and copy an
// empty list.
const std::vector<DelimitedRule> cBlockComment{{QStringLiteral("/*"), QStringLiteral("*/")}};

CodeGrammar javascript() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // Template literals may span lines and still know escapes, so \` does not end one. The rule
    // covers everything between the backticks; no field here sets a ${...} part apart.
    g.strings = {quoted("\"", "\""), quoted("'", "'"), quoted("`", "`", true, true)};
    // JavaScript allows "$" in names, as in $el or item$.
    g.wordExtraChars = QStringLiteral("$");
    // Also holds contextual words such as of, get and from, which the language accepts as ordinary
    // names too.
    g.keywords =
        words("as async await break case catch class const continue debugger default delete do else "
              "export extends finally for from function get if import in instanceof let new of return "
              "set static switch throw try typeof var void while with yield");
    g.literals = words("true false null undefined NaN Infinity");
    g.builtIns =
        words("Array Blob Boolean Buffer Date Error FormData Headers JSON Math Number Object Promise "
              "Request Response String URL URLSearchParams console document fetch module process "
              "require window");
    g.variables = words("this super arguments");
    g.titleAfter = words("function class");
    return g;
}

CodeGrammar python() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("#")};
    // Thirteen prefixes with four quote forms each make 52 rules. An opener includes its prefix,
    // so r" and rb" never compete; only the triple and the single form of one prefix share a
    // beginning, and the triple form is added first. Taken the other way round, """ would look
    // like an empty string followed by an open quote.
    for (const char* prefix : {"", "r", "b", "f", "u", "rb", "br", "fr", "rf", "R", "B", "F", "U"}) {
        const QString p = QString::fromLatin1(prefix);
        // Escapes stay on even for the raw prefixes: in Python a backslash before a quote keeps a
        // raw string open as well, so r"\"" is one complete string. Docstrings are covered by the
        // triple forms, which is why this grammar has no block comments.
        g.strings.push_back({p + QStringLiteral("\"\"\""), QStringLiteral("\"\"\""), true, true});
        g.strings.push_back({p + QStringLiteral("'''"), QStringLiteral("'''"), true, true});
        g.strings.push_back({p + QStringLiteral("\""), QStringLiteral("\""), true, false});
        g.strings.push_back({p + QStringLiteral("'"), QStringLiteral("'"), true, false});
    }
    g.annotation = u'@';
    g.keywords = words("and as assert async await break class continue def del elif else except finally for "
                       "from global if import in is lambda nonlocal not or pass raise return try while with "
                       "yield");
    g.literals = words("True False None");
    g.builtIns =
        words("abs all any bool bytes dict enumerate float format int isinstance len list map max min "
              "open print range repr set sorted str sum tuple type zip");
    g.variables = words("self cls");
    g.titleAfter = words("def class");
    return g;
}

CodeGrammar php() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//"), QStringLiteral("#")};
    g.blockComments = cBlockComment;
    g.strings = {quoted("\"", "\""), quoted("'", "'")};
    // The tags that switch between page text and code. They contain characters that no ordinary
    // word has, so they are kept apart from the keywords.
    g.metaWords = {QStringLiteral("<?php"), QStringLiteral("?>")};
    g.variablePrefixes = {QStringLiteral("$")};
    g.keywords = words("abstract and array as break case catch class clone const continue declare default do "
                       "echo else elseif empty enddeclare endfor endforeach endif endswitch endwhile extends "
                       "final finally fn for foreach function global goto if implements include include_once "
                       "instanceof insteadof interface isset list match namespace new or print private "
                       "protected public readonly require require_once return static switch throw trait try "
                       "unset use var while xor yield");
    // The set compares exactly, while PHP accepts these constants in either case, so both
    // spellings are listed.
    g.literals = words("true false null TRUE FALSE NULL");
    g.builtIns = words("curl_close curl_error curl_errno curl_exec curl_getinfo curl_init curl_setopt "
                       "curl_setopt_array http_build_query json_decode json_encode var_dump");
    g.titleAfter = words("function class interface trait");
    return g;
}

CodeGrammar dart() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // Raw forms come without escapes because a backslash is plain text there: r'\' is a complete
    // Dart string. The triple forms stand before the single ones with the same beginning, r'''
    // before r' and ''' before '.
    g.strings = {quoted("r'''", "'''", false, true),
                 quoted("r\"\"\"", "\"\"\"", false, true),
                 quoted("'''", "'''", true, true),
                 quoted("\"\"\"", "\"\"\"", true, true),
                 quoted("r'", "'", false),
                 quoted("r\"", "\"", false),
                 quoted("'", "'"),
                 quoted("\"", "\"")};
    g.annotation = u'@';
    g.keywords =
        words("abstract as assert async await break case catch class const continue covariant default "
              "deferred do else enum export extends extension external factory final finally for get "
              "hide if implements import in interface is late library mixin new on operator part "
              "required rethrow return set show static switch sync throw try typedef var void while "
              "with yield");
    g.literals = words("true false null");
    g.builtIns = words("bool double dynamic int num Object String List Map Set Future Stream Uri Duration "
                       "Exception print");
    g.variables = words("this super");
    g.titleAfter = words("class enum mixin extension");
    return g;
}

CodeGrammar java() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // Text blocks process escapes like ordinary strings, so only multiline differs. The rule for '
    // is needed for character literals: in '"' the inner quote must not open a string.
    g.strings = {quoted("\"\"\"", "\"\"\"", true, true), quoted("\"", "\""), quoted("'", "'")};
    g.annotation = u'@';
    g.keywords = words("abstract assert break case catch class continue default do else enum extends final "
                       "finally for if implements import instanceof interface native new package private "
                       "protected public record return static strictfp switch synchronized throw throws "
                       "transient try var void volatile while yield");
    g.literals = words("true false null");
    g.builtIns = words("boolean byte char double float int long short Boolean Double Exception Integer Long "
                       "Object String System");
    g.variables = words("this super");
    g.titleAfter = words("class interface enum record");
    return g;
}

CodeGrammar csharp() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // C# accepts $ and @ in either order, so both openers are listed. The forms with @ are
    // verbatim: they may span lines and a backslash is plain text, which makes @"C:\" a complete
    // string. With $ alone the ordinary escapes apply.
    g.strings = {quoted("$@\"", "\"", false, true),
                 quoted("@$\"", "\"", false, true),
                 quoted("@\"", "\"", false, true),
                 quoted("$\"", "\""),
                 quoted("\"", "\""),
                 quoted("'", "'")};
    // For lines that begin with "#", such as #region or #if; "#" starts no comment in C#.
    g.preprocessorLines = true;
    g.keywords =
        words("abstract as async await base break case catch checked class const continue default "
              "delegate do else enum event explicit extern finally fixed for foreach goto if implicit "
              "in interface internal is lock namespace new operator out override params private "
              "protected public readonly record ref return sealed sizeof stackalloc static struct "
              "switch throw try typeof unchecked unsafe using var virtual void volatile when while");
    g.literals = words("true false null");
    g.builtIns = words("bool byte char decimal double dynamic float int long object sbyte short string uint "
                       "ulong ushort Console String Task");
    g.variables = words("this");
    g.titleAfter = words("class struct interface enum namespace record");
    return g;
}

CodeGrammar go() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // Backquoted Go strings are raw and may span lines. Single quotes hold runes such as '"',
    // which would otherwise appear to open a string.
    g.strings = {quoted("`", "`", false, true), quoted("\"", "\""), quoted("'", "'")};
    g.keywords = words("break case chan const continue default defer else fallthrough for func go goto if "
                       "import interface map package range return select struct switch type var");
    g.literals = words("true false nil iota");
    g.builtIns =
        words("append cap close complex copy delete imag len make new panic print println real recover "
              "bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune "
              "string uint uint8 uint16 uint32 uint64 uintptr");
    // In Go the word type introduces structs and interfaces alike, as in "type Server struct", so
    // struct and interface themselves are not listed.
    g.titleAfter = words("func type");
    return g;
}

CodeGrammar ruby() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("#")};
    g.blockComments = {{QStringLiteral("=begin"), QStringLiteral("=end")}};
    // Ruby knows =begin only at the start of a line. An assignment such as x=beginning contains
    // the same characters and must not open a comment.
    g.blockCommentsAtLineStart = true;
    g.strings = {quoted("\"", "\""), quoted("'", "'")};
    // Class variables, instance variables and globals. "@@" stands before "@", which is its
    // beginning; the "@" therefore marks variables here and no annotation is set.
    g.variablePrefixes = {QStringLiteral("@@"), QStringLiteral("@"), QStringLiteral("$")};
    // Ruby names may end in "?", as in empty?. The keyword "defined?" below also depends on the
    // mark being read as part of the word.
    g.wordQuestionSuffix = true;
    g.keywords =
        words("alias and begin break case class def defined? do else elsif end ensure for if in module "
              "next not or redo require require_relative rescue retry return then undef unless until "
              "when while yield");
    g.literals = words("true false nil");
    g.builtIns = words("puts print p raise attr_accessor attr_reader attr_writer");
    g.variables = words("self super");
    g.titleAfter = words("def class module");
    return g;
}

CodeGrammar swift() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // Swift writes characters in double quotes too, so there is no rule for single quotes. The
    // triple form keeps its escapes and may span lines.
    g.strings = {quoted("\"\"\"", "\"\"\"", true, true), quoted("\"", "\"")};
    g.annotation = u'@';
    g.keywords =
        words("as associatedtype async await break case catch class continue default defer deinit do "
              "else enum extension fallthrough fileprivate for func guard if import in init inout "
              "internal is let open operator private protocol public repeat rethrows return static "
              "struct subscript switch throw throws try typealias var where while");
    g.literals = words("true false nil");
    g.builtIns = words("Any Bool Data Double Error Float Int String URL URLRequest URLSession Void print");
    g.variables = words("self Self super");
    g.titleAfter = words("func class struct enum protocol extension");
    return g;
}

CodeGrammar kotlin() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // Kotlin's triple-quoted strings are raw, unlike those of Java and Swift above: \n in them is
    // two plain characters, hence no escapes.
    g.strings = {quoted("\"\"\"", "\"\"\"", false, true), quoted("\"", "\""), quoted("'", "'")};
    g.annotation = u'@';
    g.keywords =
        words("abstract actual annotation as break by catch class companion const constructor continue "
              "crossinline data do else enum expect external final finally for fun get if import in "
              "infix init inline inner interface internal is lateinit noinline object open operator "
              "out override package private protected public reified return sealed set suspend "
              "tailrec throw try typealias val var vararg when where while");
    g.literals = words("true false null");
    g.builtIns = words("Any Boolean Double Float Int List Long Map String Unit println");
    g.variables = words("this super");
    // Companion objects and enum classes are covered as well, since their names follow object and
    // class.
    g.titleAfter = words("fun class interface object");
    return g;
}

CodeGrammar cpp() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // The raw form with an empty delimiter ends at )" and not at a lone quote, so R"(a"b)" is one
    // string. Its opener starts with R, so it has to be recognized at that letter, before the
    // quote is reached.
    g.strings = {quoted("R\"(", ")\"", false, true), quoted("\"", "\""), quoted("'", "'")};
    // Directives such as #include and #define are handled as lines, so their names are missing
    // from the keywords.
    g.preprocessorLines = true;
    g.keywords = words("alignas alignof asm auto break case catch class concept const consteval constexpr "
                       "constinit const_cast continue co_await co_return co_yield decltype default delete do "
                       "dynamic_cast else enum explicit export extern for friend goto if inline mutable "
                       "namespace new noexcept operator private protected public register reinterpret_cast "
                       "requires return sizeof static static_assert static_cast struct switch template "
                       "thread_local throw try typedef typeid typename union using virtual volatile while");
    g.literals = words("true false nullptr NULL");
    g.builtIns = words("bool char char8_t char16_t char32_t double float int long short signed unsigned void "
                       "wchar_t size_t std string cout cerr endl printf fprintf");
    g.variables = words("this");
    g.titleAfter = words("class struct enum namespace union");
    return g;
}

CodeGrammar rust() {
    CodeGrammar g;
    g.lineComments = {QStringLiteral("//")};
    g.blockComments = cBlockComment;
    // In r#"a"b"# only the quote followed by "#" closes the string. Ordinary Rust strings may span
    // lines, hence the last true in the other forms. A rule for ' is left out because it also
    // begins lifetimes such as 'a, which have no closing quote.
    g.strings = {quoted("r#\"", "\"#", false, true), quoted("r\"", "\"", false, true),
                 quoted("b\"", "\"", true, true), quoted("\"", "\"", true, true)};
    // Attributes for the enclosing item and for the next one, for example #![allow(dead_code)] and
    // #[derive(Debug)]. Both run to a closing bracket.
    g.metaBlocks = {{QStringLiteral("#!["), QStringLiteral("]")},
                    {QStringLiteral("#["), QStringLiteral("]")}};
    // Macro calls are known by the "!" after the name, as in println!, so the lists below need no
    // macro names.
    g.bangMacros = true;
    g.keywords =
        words("as async await break const continue crate dyn else enum extern fn for if impl in let loop "
              "match mod move mut pub ref return static struct super trait type unsafe use where while");
    g.literals = words("true false Some None Ok Err");
    g.builtIns = words("bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize Box Option "
                       "Result String Vec HashMap");
    g.variables = words("self Self");
    g.titleAfter = words("fn struct enum trait mod type union");
    return g;
}

struct GrammarEntry {
    // A view, not a copy. The ids in the table are string literals, which live as long as the
    // program; an id from a temporary string would dangle.
    QStringView id;
    CodeGrammar grammar;
};

const std::vector<GrammarEntry>& grammarTable() {
    // Built once, at the first call, and constant from then on, so pointers to its elements stay
    // valid. A new language needs its function and one entry here.
    static const std::vector<GrammarEntry> table{
        {u"javascript", javascript()},
        {u"python", python()},
        {u"php", php()},
        {u"dart", dart()},
        {u"java", java()},
        {u"cs", csharp()},
        {u"go", go()},
        {u"ruby", ruby()},
        {u"swift", swift()},
        {u"kotlin", kotlin()},
        {u"cpp", cpp()},
        {u"rust", rust()},
    };
    return table;
}

} // namespace

// The id must match exactly, case included: "cs" finds C#, while "csharp" or "CS" gives null.
// Callers must be ready for null, and they do not own the grammar they get.
const CodeGrammar* codeGrammar(QStringView highlighterId) {
    for (const GrammarEntry& entry : grammarTable())
        if (entry.id == highlighterId)
            return &entry.grammar;
    return nullptr;
}

} // namespace orvella
