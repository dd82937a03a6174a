/*
 * Compares each bundled translation with the English table and reports the differences as readable
 * lines. loadTable reads a JSON resource, and the functions ending in Problems each return a list
 * of messages that is empty when their rule holds. The English table is checked on its own first,
 * because it is the reference for the others. The data function then makes one row for each other
 * file it finds, and the test joins all the messages for that file into one failure text.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <nlohmann/json.hpp>

#include "i18n/languages.h"

#include <optional>
#include <string>

namespace {

using Table = nlohmann::ordered_json;

const QString kTableDir = QStringLiteral(":/assets/i18n");

// Texts that stay the same in every language wherever the English text has them.
const QStringList kFixedTexts = {QStringLiteral("Orvella"), QStringLiteral("cURL"),
                                 QStringLiteral("[HIDDEN]")};

// Returns the table, or nothing with the reason in error; on success error is left untouched. The
// ordered type keeps the members in file order, which the order check in keyProblems relies on.
std::optional<Table> loadTable(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1").arg(path);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // The parser throws on malformed text, so the exception is turned into a message here and the
    // callers have one kind of failure to handle.
    try {
        Table table = Table::parse(bytes.constBegin(), bytes.constEnd());
        if (!table.is_object()) {
            *error = QStringLiteral("%1 is not a JSON object").arg(path);
            return std::nullopt;
        }
        return table;
    } catch (const nlohmann::json::exception& e) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QString keyOf(const std::string& key) {
    return QString::fromStdString(key);
}

// The {name} parameters and the literal {{name}} examples of a text: a translation must carry the same set.
QSet<QString> placeholdersOf(const QString& text) {
    // The inner part admits no braces, so two examples in one text are matched separately and not
    // as one long stretch.
    static const QRegularExpression literalExample(QStringLiteral("\\{\\{[^{}]*+\\}\\}"));
    static const QRegularExpression parameter(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*+\\}"));
    QSet<QString> found;
    for (auto it = literalExample.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    QString rest = text;
    // The literal examples are cut out before the parameters are searched, otherwise {{name}}
    // would also count as the parameter {name}. "Use {{name}} for {n}" thus gives {{name}} and
    // {n}. As the result is a set, repeats and word order do not matter.
    rest.remove(literalExample);
    for (auto it = parameter.globalMatch(rest); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

QString joined(const QSet<QString>& set) {
    // A set has no fixed order, so sorting keeps the messages the same from run to run.
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(QLatin1Char(' '));
}

QStringList keyProblems(const Table& english, const Table& other) {
    QStringList problems;
    for (const auto& [key, text] : english.items())
        if (!other.contains(key))
            problems << QStringLiteral("missing key %1").arg(keyOf(key));
    for (const auto& [key, text] : other.items())
        if (!english.contains(key))
            problems << QStringLiteral("unknown key %1").arg(keyOf(key));
    // Order is compared only once both tables hold the same keys. They then have equal sizes,
    // which is why the loop below can advance mine without checking for its end.
    if (!problems.isEmpty())
        return problems;
    auto mine = other.begin();
    // Stops at the first difference, since one moved key shifts those after it. For English a, b,
    // c against a, c, b the message names b and found c.
    for (auto it = english.begin(); it != english.end(); ++it, ++mine) {
        if (it.key() != mine.key())
            return {QStringLiteral("key order differs from English at %1 (found %2)")
                        .arg(keyOf(it.key()), keyOf(mine.key()))};
    }
    return {};
}

// The type is tested before the text is read, because get<std::string>() throws on a value that is
// not a string.
QStringList valueProblems(const Table& table) {
    QStringList problems;
    for (const auto& [key, value] : table.items())
        if (!value.is_string() || value.get<std::string>().empty())
            problems << QStringLiteral("%1 is not a non-empty text").arg(keyOf(key));
    return problems;
}

QStringList textProblems(const Table& english, const Table& other) {
    QStringList problems;
    for (const auto& [key, value] : other.items()) {
        // Entries that cannot be compared are passed over here, as keyProblems and valueProblems
        // already report them.
        if (!value.is_string() || !english.contains(key) || !english.at(key).is_string())
            continue;
        const QString source = QString::fromStdString(english.at(key).get<std::string>());
        const QString text = QString::fromStdString(value.get<std::string>());
        const QSet<QString> expected = placeholdersOf(source);
        const QSet<QString> actual = placeholdersOf(text);
        if (expected != actual)
            problems << QStringLiteral("%1 has placeholders [%2], English has [%3]")
                            .arg(keyOf(key), joined(actual), joined(expected));
        // A fixed text is required only where the English text has it, and one occurrence is
        // enough.
        for (const QString& fixed : kFixedTexts)
            if (source.contains(fixed) && !text.contains(fixed))
                problems << QStringLiteral("%1 lost the fixed text %2").arg(keyOf(key), fixed);
    }
    return problems;
}

// An absent or non-text entry gives no message here because the key and value checks cover it.
// Empty names are looked for before the count, so twelve names with a trailing comma are reported
// as having an empty name and not as thirteen names.
QStringList monthProblems(const Table& other) {
    const auto months = other.find("about.months");
    if (months == other.end() || !months->is_string())
        return {};
    const QStringList names = QString::fromStdString(months->get<std::string>()).split(QLatin1Char(','));
    for (const QString& name : names)
        if (name.trimmed().isEmpty())
            return {QStringLiteral("about.months has an empty month name")};
    if (names.size() != 12)
        return {QStringLiteral("about.months has %1 names instead of 12").arg(names.size())};
    return {};
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void englishTableIsCompiledIn() {
        QString error;
        const auto english = loadTable(kTableDir + QStringLiteral("/en.json"), &error);
        QVERIFY2(english, qPrintable(error));
        QVERIFY(!english->empty());
        const QStringList problems = valueProblems(*english);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void languageMatchesEnglish_data() {
        QTest::addColumn<QString>("path");
        // The rows come from the resource folder itself, so a newly bundled file is tested without
        // being listed here.
        const QStringList files =
            QDir(kTableDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString& file : files)
            if (file != QStringLiteral("en.json"))
                QTest::newRow(qPrintable(file)) << kTableDir + u'/' + file;
    }

    void languageMatchesEnglish() {
        QFETCH(QString, path);
        QString error;
        const auto english = loadTable(kTableDir + QStringLiteral("/en.json"), &error);
        QVERIFY2(english, qPrintable(error));
        // The file name without ".json" must be a language code, so ":/assets/i18n/fr.json" stands
        // for "fr".
        const QString code = QFileInfo(path).completeBaseName();
        QVERIFY2(orvella::_isKnown(code),
                 qPrintable(QStringLiteral("%1 is not a UI language code").arg(code)));
        const auto other = loadTable(path, &error);
        QVERIFY2(other, qPrintable(error));

        // The lists are joined before the check so that one run shows the problems of all four
        // kinds.
        const QStringList problems = keyProblems(*english, *other) + valueProblems(*other) +
                                     textProblems(*english, *other) + monthProblems(*other);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
