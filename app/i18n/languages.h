#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace orvella {

// One UI language: its column code in the translation table and the country of its flag.
struct AppLanguage {
    QString code;
    QString flagCountry;

    // Resource path of the flag image, "assets/flags/<country>.png".
    QString flagAsset() const;
};

// The 31 UI languages in the translation table's column order (Italian first, English second).
const std::vector<AppLanguage>& appLanguages();

// The entry whose code equals `code`; the English entry when none does.
const AppLanguage& languageFor(const QString& code);

// Whether `code` is exactly (case-sensitively) one of the 31 codes.
bool _isKnown(const QString& code);

// `saved` when it is a known code, else `system` when known, else "en".
QString resolveLanguageCode(const std::optional<QString>& saved, const QString& system);

// The table code of a locale given by its ISO language and country codes (nl + BE -> nl_be,
// nb/nn -> no, fil -> tl); any other language code is returned unchanged.
QString languageCodeForLocale(const QString& language, const QString& country);

// The table code of the system locale.
QString osLanguageCode();

} // namespace orvella
