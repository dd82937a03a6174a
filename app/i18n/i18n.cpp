/*
 * Finds interface texts by key in a table read from the resources, then fills in their
 * placeholders. The table is built at the first lookup and kept, so a change of language only
 * selects another column. setCurrentLanguageCode() sets the code that t() and upperCased() read,
 * and replaces the translator for Qt's key names.
 */
#include "i18n/i18n.h"

#include "models/json_text.h"
#include "i18n/languages.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QtDebug>

#include <nlohmann/json.hpp>

namespace orvella {

namespace {

// Must match the position of English in appLanguages().
constexpr int englishColumn = 1;

QString currentCode = QStringLiteral("en");

// Of Qt's own texts only the names of keys: the others are not ours to show in another language, and widgets
// that Qt names once would keep the language they were built in.
class KeyNameTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        // A null string tells Qt that this translator has no text, so Qt goes on to the next one
        // and in the end to the source text.
        if (qstrcmp(context, "QShortcut") != 0)
            return {};
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

QHash<QString, QString> readColumn(const QString& code) {
    QHash<QString, QString> column;
    QFile file(QStringLiteral(":/assets/i18n/") + code + QStringLiteral(".json"));
    // A language without a file gets an empty column and no warning; its texts then come from
    // English.
    if (!file.open(QIODevice::ReadOnly))
        return column;
    const QByteArray bytes = file.readAll();
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which
    // is_object() rejects just as it does an array.
    const auto document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object()) {
        qWarning().noquote() << "Translation file" << file.fileName() << "is not a JSON object; ignored";
        return column;
    }
    for (const auto& [key, value] : document.items()) {
        if (value.is_string())
            column.insert(fromJsonString(key), fromJsonString(value.get<std::string>()));
    }
    return column;
}

int columnOf(const QString& languageCode) {
    const auto& languages = appLanguages();
    for (std::size_t i = 0; i < languages.size(); ++i) {
        if (languages[i].code == languageCode)
            return static_cast<int>(i);
    }
    return -1;
}

const TranslationTable& table() {
    static const TranslationTable instance = TranslationTable::fromResources();
    return instance;
}

} // namespace

TranslationTable::TranslationTable(std::vector<QHash<QString, QString>> columns)
    : m_columns(std::move(columns)) {
    // Pads a short list with empty columns, so that englishColumn and each index from columnOf()
    // stay in range.
    m_columns.resize(appLanguages().size());
}

TranslationTable TranslationTable::fromResources() {
    std::vector<QHash<QString, QString>> columns;
    for (const auto& language : appLanguages())
        columns.push_back(readColumn(language.code));
    return TranslationTable(std::move(columns));
}

// The English column decides whether a key exists: one found only in the Italian column gives
// nullopt. An unknown language code gives column -1 and so the English text.
std::optional<QString> TranslationTable::lookup(const QString& key, const QString& languageCode) const {
    const auto& english = m_columns[englishColumn];
    const auto found = english.constFind(key);
    if (found == english.cend())
        return std::nullopt;
    const int column = columnOf(languageCode);
    if (column >= 0) {
        const QString text = m_columns[static_cast<std::size_t>(column)].value(key);
        if (!text.isEmpty())
            return text;
    }
    return *found;
}

// A value put in by one parameter is searched by the next ones: with a = "{b}" and then b = "x",
// "{a}" ends as "x"; in the opposite order it ends as "{b}".
QString fillPlaceholders(QString text, const TranslationParams& params) {
    for (const auto& [name, value] : params)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString currentLanguageCode() {
    return currentCode;
}

void setCurrentLanguageCode(const QString& code) {
    currentCode = code;
    // Key names as Qt writes them (QKeySequence) in the same language, where the system has Qt's translation.
    static QPointer<QTranslator> keyNames;
    // The translator is owned by and installed in the application object, so before that exists
    // only the code is stored.
    if (!QCoreApplication::instance())
        return;
    // Deleting a translator also uninstalls it, so they do not pile up. The QPointer is null if
    // the application has already deleted its child.
    delete keyNames;
    keyNames = new KeyNameTranslator(QCoreApplication::instance());
    if (keyNames->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(keyNames);
}

QString upperCased(const QString& text) {
    static QString localeCode;
    static QLocale locale;
    // The locale is rebuilt only when the code has changed since the last call.
    if (localeCode != currentCode) {
        localeCode = currentCode;
        locale = QLocale(currentCode);
    }
    return locale.toUpper(text);
}

QString t(QAnyStringView key, const TranslationParams& params) {
    const QString keyText = key.toString();
    return fillPlaceholders(table().lookup(keyText, currentCode).value_or(keyText), params);
}

} // namespace orvella
