/*
 * Exercises the settings dialog as a user reaches it: a prepared workspace, the application
 * window, then a click on the settings button. The tests cover the theme cells and their
 * highlight, the list of shortcuts in several languages, and opening and closing. Preparation has
 * to happen before the window is built, so the fixture takes it as a callback. Results are checked
 * in the widgets, the application state and the settings file.
 */
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/settings/settings_dialog.h"
#include "ui/shell/orvella_app.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The whole application window on a fresh workspace, with the settings dialog opened from the top bar.
struct OpenSettings : test::Workspace {
    std::unique_ptr<OrvellaApp> app;
    OverlayDialog* dialog = nullptr;

    // `prepare` runs after init() and before the window exists, so the window and the dialog start
    // from the prepared state. If the window is not exposed in time, `dialog` stays null.
    explicit OpenSettings(const std::function<void(AppState&)>& prepare = {}) {
        state->init();
        if (prepare)
            prepare(*state);
        app = std::make_unique<OrvellaApp>(*state);
        app->resize(1280, 800);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            return;
        QTest::mouseClick(app->findChild<QToolButton*>(s("settingsButton")), Qt::LeftButton);
        dialog = app->findChild<OverlayDialog*>();
    }

    // Returns a list and not a single cell, so that no highlight or two highlights at once fail
    // the comparison.
    QList<ThemeChoice*> selectedCells() const {
        QList<ThemeChoice*> selected;
        for (ThemeChoice* cell : dialog->findChildren<ThemeChoice*>()) {
            if (cell->isSelected())
                selected.append(cell);
        }
        return selected;
    }
    ThemeChoice* cell(const char* theme) const {
        return dialog->findChild<ThemeChoice*>(s("theme-") + s(theme));
    }
    // The labels of a kind share one object name, and their texts come in the order the labels
    // were added. That lets a whole column be compared with an ordered list.
    QStringList labels(const char* name) const {
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>(s(name)))
            texts.append(label->text());
        return texts;
    }
    // Flushing first makes sure the file holds the latest values before it is read.
    nlohmann::ordered_json storedSettings() {
        settings.flush();
        QFile file(settings.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return nlohmann::ordered_json::parse(file.readAll().toStdString());
    }
};

// The ten keys as Linux names them, with the names of the command, Shift and Enter keys filled in.
QStringList expectedKeys(const QString& control, const QString& shift, const QString& enter) {
    QStringList keys = {s("C+S"), s("C+W"), s("C+Tab"), s("C+Sh+Tab"), s("C+En"),
                        s("C+N"), s("C+D"), s("C+,"),   s("C+F"),      s("C+B")};
    // For German, "C+Sh+Tab" becomes "Strg+Sh+Tab" and then "Strg+Umschalt+Tab". The replacements
    // run one after another, so a key name passed in must not contain a placeholder that is
    // replaced later.
    for (QString& key : keys)
        key.replace(s("C+"), control + u'+').replace(s("Sh+"), shift + u'+').replace(s("En"), enter);
    return keys;
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    // The stored theme is highlighted; choosing another switches the whole window while the dialog
    // stays open, moves the highlight and stores the choice.
    void choosingAThemeAppliesAndStoresIt() {
        // Ocean is not the fallback theme, so its highlight can only come from the stored choice.
        OpenSettings w([](AppState& state) { state.setThemeId(AppThemeId::ocean); });
        QVERIFY(w.dialog && w.dialog->isVisible());
        QCOMPARE(w.dialog->findChildren<ThemeChoice*>().size(), 8);
        QCOMPARE(w.selectedCells(), QList<ThemeChoice*>{w.cell("ocean")});
        QCOMPARE(w.cell("ocean")->text(), s("Ocean"));

        QTest::mouseClick(w.cell("city"), Qt::LeftButton);
        // The choice is checked in each place it has to reach: the application state, the theme in
        // force and, after the highlight, the settings file.
        QCOMPARE(w.state->themeId(), AppThemeId::city);
        QCOMPARE(currentAppTheme().id, AppThemeId::city);
        QVERIFY(w.dialog->isVisible());
        QCOMPARE(w.selectedCells(), QList<ThemeChoice*>{w.cell("city")});
        // The default of an empty string makes a missing key fail the comparison instead of
        // throwing.
        QCOMPARE(w.storedSettings().value("themeMode", std::string()), std::string("city"));
    }

    // A stored theme name that no theme has highlights Light.
    void unknownStoredThemeHighlightsLight() {
        // The name is written straight to the settings because an AppThemeId can't express an
        // unknown one. "Ocean" is the label on the cell, while the key of that theme is lower
        // case, so this also shows that case matters.
        OpenSettings w([](AppState& state) { state.settings().setThemeMode(s("Ocean")); });
        QCOMPARE(w.selectedCells(), QList<ThemeChoice*>{w.cell("light")});
    }

    // The four cells of each row are equal, so both rows' dividers line up whatever the labels.
    void themeCellsLineUpInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"en", "id", "ms", "sw", "ar"})
            QTest::newRow(language) << s(language);
    }
    void themeCellsLineUpInEveryLanguage() {
        QFETCH(QString, language);
        OpenSettings w([&](AppState& state) { state.setLanguage(language); });
        QVERIFY(w.dialog);
        // Mirrors the layout of the dialog, so cells with the same index stand one above the
        // other.
        const char* rows[2][4] = {{"light", "desert", "city", "green"},
                                  {"dark", "midnight", "ocean", "volcano"}};
        for (int column = 0; column < 4; ++column) {
            const QRect top = w.cell(rows[0][column])->geometry();
            const QRect bottom = w.cell(rows[1][column])->geometry();
            QCOMPARE(bottom.left(), top.left());
            QCOMPARE(bottom.width(), top.width());
            // A width that four does not divide leaves spare pixels: 402, for instance, splits
            // into 101, 101, 100 and 100. Cells in a row may therefore differ by 1, while the two
            // cells of a column must match exactly.
            QVERIFY(qAbs(top.width() - w.cell(rows[0][0])->width()) <= 1);
        }
    }

    // Keys are named as Qt names them in the interface's language, where the system has Qt's translation.
    void shortcutListNamesKeysInTheInterfacesLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("en") << "en" << expectedKeys(s("Ctrl"), s("Shift"), s("Return"));
        QTest::newRow("it") << "it" << expectedKeys(s("Ctrl"), s("Shift"), s("Invio"));
        QTest::newRow("de") << "de" << expectedKeys(s("Strg"), s("Umschalt"), s("Return"));
        QTest::newRow("fr") << "fr" << expectedKeys(s("Ctrl"), s("Maj"), s("Retour"));
        QTest::newRow("ar") << "ar" << expectedKeys(s("Ctrl"), s("Shift"), s("Return"));
        QTest::newRow("ja") << "ja" << expectedKeys(s("Ctrl"), s("Shift"), s("Return"));
    }
    void shortcutListNamesKeysInTheInterfacesLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, keys);
#ifdef Q_OS_MACOS
        QSKIP("macOS names the keys with symbols");
#endif
        const QString qtTexts =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_");
        // English needs no file, being the language of Qt's source texts. For German the file
        // looked for is qtbase_de.qm.
        if (language != u"en" && !QFile::exists(qtTexts + language + QStringLiteral(".qm")))
            QSKIP("Qt's translations are not installed (scripts/setup installs them)");
        OpenSettings w([&](AppState& state) { state.setLanguage(language); });
        QCOMPARE(w.labels("shortcutKeys"), keys);
        // In the same order as expectedKeys(), so a key and its description share an index. t()
        // answers in the new language only because the fixture above has already switched to it.
        const QStringList descriptions = {
            t("sc.save"),       t("sc.close_tab"), t("sc.next_tab"), t("sc.prev_tab"),       t("sc.send"),
            t("c.new_request"), t("sc.duplicate"), t("sc.settings"), t("p.search_response"), t("sc.sidebar")};
        QCOMPARE(w.labels("shortcutDescription"), descriptions);
        // Both sides of the comparison above come from t(), so a missing translation would pass
        // it. Index 4, the description beside the Enter key, is therefore held against the English
        // literal.
        if (language == u"en")
            QCOMPARE(descriptions[4], s("Send the request"));
        else
            QVERIFY(descriptions[4] != s("Send the request"));
        QCOMPARE(w.labels("settingsTitle"), QStringList{t("p.settings")});
    }

    void commandCommaOpensTheDialog() {
        OpenSettings w;
        // The fixture has already opened a dialog. It has to be gone before the key is pressed, or
        // the search below could find the old one; deletion may need the event loop, hence the
        // polling.
        w.dialog->finish();
        QTRY_VERIFY(!w.app->findChild<OverlayDialog*>());
        // Qt maps ControlModifier to the Command key on macOS, so the same line covers both
        // platforms.
        QTest::keyClick(w.app->page(), Qt::Key_Comma, Qt::ControlModifier);
        auto* dialog = w.app->findChild<OverlayDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        // Theme cells tell the settings dialog from other overlay dialogs.
        QVERIFY(dialog->findChild<ThemeChoice*>());
    }

    void closeButtonClosesTheDialog() {
        OpenSettings w;
        QPointer<OverlayDialog> dialog = w.dialog;
        auto* close = dialog->findChild<QToolButton*>(s("closeButton"));
        QCOMPARE(close->accessibleName(), s("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        // Closing has two stages: the dialog is hidden by the time the click returns, and its
        // deletion may follow later from the event loop.
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY(dialog.isNull());
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
