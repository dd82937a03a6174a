#pragma once

#include <QAnyStringView>
#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace orvella {

// Placeholder values, applied one after the other in this order.
using TranslationParams = std::vector<std::pair<QString, QString>>;

// Key -> text for each UI language, columns in the order of appLanguages(). The keys of the table are
// those of the English column; an empty or missing cell of another column falls back to English.
class TranslationTable {
public:
    explicit TranslationTable(std::vector<QHash<QString, QString>> columns);

    // The table of the language files compiled into the resources (":/assets/i18n/<code>.json").
    static TranslationTable fromResources();

    // The text of `key` in `languageCode`, or nullopt when the table lacks the key.
    std::optional<QString> lookup(const QString& key, const QString& languageCode) const;

private:
    std::vector<QHash<QString, QString>> m_columns;
};

// Replaces every "{name}" of each parameter in turn; placeholders without a parameter stay.
QString fillPlaceholders(QString text, const TranslationParams& params);

// The UI language in force; set by the application state before anything is translated.
QString currentLanguageCode();
void setCurrentLanguageCode(const QString& code);

// The text of `key` in the language in force with its placeholders filled; the key itself when the
// table lacks it.
QString t(QAnyStringView key, const TranslationParams& params = {});

// `text` in capitals by the rules of the language in force: Greek capitals drop their accents,
// a Turkish i keeps its dot.
QString upperCased(const QString& text);

} // namespace orvella
