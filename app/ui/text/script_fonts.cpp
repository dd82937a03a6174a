#include "ui/text/script_fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>
#include <QRawFont>
#include <QTextCharFormat>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace orvella {

namespace {

struct ScriptSample {
    QChar::Script script;
    QFontDatabase::WritingSystem writingSystem;
    char32_t letter;      // a letter the chosen font must have
    const char* language; // a language written in the script
};

// The scripts Qt shows only in a font with OpenType tables for them.
constexpr std::array<ScriptSample, 14> ownFontScripts = {{
    {QChar::Script_Syriac, QFontDatabase::Syriac, 0x0710, "syr"},
    {QChar::Script_Thaana, QFontDatabase::Thaana, 0x0780, "dv"},
    {QChar::Script_Devanagari, QFontDatabase::Devanagari, 0x0915, "hi"},
    {QChar::Script_Bengali, QFontDatabase::Bengali, 0x0995, "bn"},
    {QChar::Script_Gurmukhi, QFontDatabase::Gurmukhi, 0x0A15, "pa"},
    {QChar::Script_Gujarati, QFontDatabase::Gujarati, 0x0A95, "gu"},
    {QChar::Script_Oriya, QFontDatabase::Oriya, 0x0B15, "or"},
    {QChar::Script_Tamil, QFontDatabase::Tamil, 0x0B95, "ta"},
    {QChar::Script_Telugu, QFontDatabase::Telugu, 0x0C15, "te"},
    {QChar::Script_Kannada, QFontDatabase::Kannada, 0x0C95, "kn"},
    {QChar::Script_Malayalam, QFontDatabase::Malayalam, 0x0D15, "ml"},
    {QChar::Script_Sinhala, QFontDatabase::Sinhala, 0x0D9A, "si"},
    {QChar::Script_Khmer, QFontDatabase::Khmer, 0x1780, "km"},
    {QChar::Script_Nko, QFontDatabase::Nko, 0x07CA, "nqo"},
}};

std::optional<std::size_t> indexOf(QChar::Script script) {
    for (std::size_t i = 0; i < ownFontScripts.size(); ++i)
        if (ownFontScripts[i].script == script)
            return i;
    return std::nullopt;
}

// The family fontconfig matches for the script's letter and language; empty when it has none.
QString systemFamilyFor(const ScriptSample& sample) {
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                          &FcPatternDestroy);
    const std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> letters(FcCharSetCreate(),
                                                                          &FcCharSetDestroy);
    const std::unique_ptr<FcLangSet, decltype(&FcLangSetDestroy)> languages(FcLangSetCreate(),
                                                                            &FcLangSetDestroy);
    if (!pattern || !letters || !languages)
        return {};
    FcCharSetAddChar(letters.get(), sample.letter);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, letters.get());
    FcLangSetAdd(languages.get(), reinterpret_cast<const FcChar8*>(sample.language));
    FcPatternAddLangSet(pattern.get(), FC_LANG, languages.get());
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(nullptr, pattern.get(), &result), &FcPatternDestroy);
    FcChar8* family = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(family));
}

struct OwnFont {
    QString family; // empty: the system has none for the script
    bool merges;    // whether Qt takes the family for the script, so that it may look further
};

// Whether Qt takes `family` for the script: loaded without its search, a refused font leaves only an
// empty stand-in, which has no tables.
bool qtTakes(const QString& family, QFontDatabase::WritingSystem writingSystem) {
    QFont font;
    font.setFamilies(QStringList{family});
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font, writingSystem);
    return !raw.fontTable("cmap").isEmpty() && raw.familyName() == family;
}

// Found once per script and kept: measuring threads and the window ask for the same ones.
OwnFont ownFontOf(std::size_t index) {
    static QMutex lock;
    static std::array<std::optional<OwnFont>, ownFontScripts.size()> fonts;
    const QMutexLocker locked(&lock);
    std::optional<OwnFont>& font = fonts[index];
    if (!font) {
        const QString family = systemFamilyFor(ownFontScripts[index]);
        font = OwnFont{family, !family.isEmpty() && qtTakes(family, ownFontScripts[index].writingSystem)};
    }
    return *font;
}

// `base` in the font of script `index`.
QFont fontOf(const QFont& base, std::size_t index) {
    const OwnFont own = ownFontOf(index);
    QFont font = base;
    if (!own.family.isEmpty())
        font.setFamilies(QStringList{own.family});
    // Not setStyleHint, which would turn merging back on.
    if (!own.merges)
        font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// The font of script `index`, as a format of a layout in any font.
QTextCharFormat formatOf(std::size_t index) {
    QTextCharFormat format;
    format.setFont(fontOf(QFont(), index), QTextCharFormat::FontPropertiesSpecifiedOnly);
    return format;
}

// The code point at `i`, which moves past it.
char32_t codeAt(QStringView text, qsizetype& i) {
    char32_t code = text[i++].unicode();
    if (QChar::isHighSurrogate(code) && i < text.size() && text[i].isLowSurrogate())
        code = QChar::surrogateToUcs4(char16_t(code), text[i++].unicode());
    return code;
}

bool isCombiningMark(char32_t code) {
    const QChar::Category category = QChar::category(code);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

QFont ownScriptFont(const QFont& base, QChar::Script script) {
    const auto index = indexOf(script);
    return index ? fontOf(base, *index) : base;
}

std::optional<qreal> ownScriptAdvance(const QFont& base, char32_t code, const QString& character) {
    const auto index = indexOf(QChar::script(code));
    if (!index)
        return std::nullopt;
    const QFontMetricsF metrics(fontOf(base, *index));
    if (!isCombiningMark(code))
        return metrics.horizontalAdvance(character);
    // Alone, a mark is shaped onto a dotted circle that the text does not have.
    const QString letter = QString::fromUcs4(&ownFontScripts[*index].letter, 1);
    return std::max<qreal>(0,
                           metrics.horizontalAdvance(letter + character) - metrics.horizontalAdvance(letter));
}

QList<QTextLayout::FormatRange> ownScriptFontRanges(QStringView text) {
    QList<QTextLayout::FormatRange> ranges;
    // None of these scripts is written below U+0700: most text is done here.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0700; }))
        return ranges;

    // Qt's cut: a run takes the marks and common characters (spaces, digits, punctuation) after it,
    // and common characters at the start go with the first script that follows them.
    qsizetype runStart = 0;
    QChar::Script script = QChar::Script_Common;
    const auto close = [&](qsizetype end) {
        if (const auto index = indexOf(script))
            ranges.append({int(runStart), int(end - runStart), formatOf(*index)});
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype at = i;
        const char32_t code = codeAt(text, i);
        const QChar::Script next = QChar::script(code);
        if (next == script || next <= QChar::Script_Common)
            continue;
        if (script <= QChar::Script_Common) {
            script = next;
            continue;
        }
        if (isCombiningMark(code))
            continue;
        close(at);
        runStart = at;
        script = next;
    }
    close(text.size());
    return ranges;
}

} // namespace orvella
