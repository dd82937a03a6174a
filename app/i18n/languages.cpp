/*
 * Holds the list of interface languages and maps saved, system and locale codes onto it.
 * osLanguageCode() may give a code that the list lacks, so resolveLanguageCode() checks it before
 * falling back to English. An entry's position is also its column in the translation table.
 */
#include "i18n/languages.h"

#include <QLocale>

#include <algorithm>

namespace orvella {

QString AppLanguage::flagAsset() const {
    return QStringLiteral("assets/flags/") + flagCountry + QStringLiteral(".png");
}

const std::vector<AppLanguage>& appLanguages() {
    static const std::vector<AppLanguage> languages = [] {
        // Each pair is a language code and a flag country. Reordering the first two would break
        // the fallback in languageFor() and the English column of the translation table.
        const char* const pairs[][2] = {
            {"it", "it"},    {"en", "gb"}, {"es", "es"}, {"fr", "fr"}, {"de", "de"}, {"zh", "cn"},
            {"ja", "jp"},    {"ru", "ru"}, {"pt", "pt"}, {"ar", "sa"}, {"hi", "in"}, {"bn", "bd"},
            {"id", "id"},    {"ko", "kr"}, {"th", "th"}, {"tr", "tr"}, {"vi", "vn"}, {"tl", "ph"},
            {"am", "et"},    {"fa", "ir"}, {"sw", "ke"}, {"pl", "pl"}, {"ms", "my"}, {"nl", "nl"},
            {"nl_be", "be"}, {"sv", "se"}, {"cs", "cz"}, {"el", "gr"}, {"hu", "hu"}, {"no", "no"},
            {"fi", "fi"}};
        std::vector<AppLanguage> list;
        for (const auto& pair : pairs)
            list.push_back({QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1])});
        return list;
    }();
    return languages;
}

const AppLanguage& languageFor(const QString& code) {
    const auto& languages = appLanguages();
    for (const auto& language : languages) {
        if (language.code == code)
            return language;
    }
    return languages[1];
}

bool _isKnown(const QString& code) {
    const auto& languages = appLanguages();
    return std::any_of(languages.begin(), languages.end(),
                       [&](const AppLanguage& language) { return language.code == code; });
}

// With "xx" saved, a system code "fr" gives "fr", and a system code "ga", which is not listed
// either, gives "en".
QString resolveLanguageCode(const std::optional<QString>& saved, const QString& system) {
    if (saved && _isKnown(*saved))
        return *saved;
    if (_isKnown(system))
        return system;
    return QStringLiteral("en");
}

// The country matters for Dutch only: "pt" with "BR" stays "pt".
QString languageCodeForLocale(const QString& language, const QString& country) {
    if (language == u"nl" && country == u"BE")
        return QStringLiteral("nl_be");
    if (language == u"nb" || language == u"nn")
        return QStringLiteral("no");
    // Filipino has no two-letter ISO code, so Qt gives three letters here.
    if (language == u"fil")
        return QStringLiteral("tl");
    return language;
}

QString osLanguageCode() {
    const QLocale locale = QLocale::system();
    return languageCodeForLocale(QLocale::languageToCode(locale.language()),
                                 QLocale::territoryToCode(locale.territory()));
}

} // namespace orvella
