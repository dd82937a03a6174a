#include <QSignalSpy>
#include <QTest>

#include "ui/text/foldable_text.h"
#include "ui/text/script_warmup.h"
#include "ui/theme/theme.h"

using namespace orvella;
using namespace std::chrono_literals;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Fonts this thread has loaded nothing in yet: each size keeps its own.
QFont freshFont() {
    static int size = 30;
    QFont font;
    font.setPixelSize(++size);
    return font;
}

} // namespace

class TestScriptWarmup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    // The response view shows a text in new scripts once their fonts are loaded, as a prepared one;
    // a text set meanwhile shows instead. First, before the other cases load fonts.
    void viewWaitsForTheFonts() {
        FoldableText view;
        QSignalSpy ready(&view, &FoldableText::contentReady);
        const PackedText dropped(s("[\"中文\", \"한국어\", \"ελληνικά\", \"עברית\", \"العربية\"]"));
        view.setContent(dropped, {});
        if (!view.isPreparing())
            QSKIP("this machine loaded those fonts within one turn");
        QVERIFY(view.holdsOrPrepares(dropped));
        const PackedText plain(u"plain"_qs);
        view.setContent(plain, {});
        QVERIFY(view.holds(plain));
        QTest::qWait(200); // time enough for the first text's fonts
        QVERIFY(view.holds(plain));
        QCOMPARE(ready.size(), 0);

        const PackedText waiting(
            s("[\"日本語\", \"ไทย\", \"हिन्दी\", \"ქართული\", \"Հայերեն\", \"ລາວ\", \"မြန်မာ\", \"བོད\"]"));
        view.setContent(waiting, {});
        if (!view.isPreparing())
            QSKIP("this machine loaded those fonts within one turn");
        QVERIFY(!view.holds(waiting));
        QVERIFY(ready.wait(10'000));
        QTest::qWait(50);
        QCOMPARE(ready.size(), 1);
        QVERIFY(view.holds(waiting));
        QCOMPARE(view.view()->model().text(), waiting.toString());
    }

    // Fonts are known per script of a run and block: Qt looks for an emoji after Chinese among the
    // fallbacks of Chinese, and for one alone among those of the common characters.
    void knowsWhatATextNeeds_data() {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("needsNothing");
        QTest::newRow("ASCII needs nothing") << QString() << u"plain {\"a\": 1}"_qs << true;
        QTest::newRow("same script and block") << s("中文") << s("文中中") << true;
        QTest::newRow("emoji after Chinese") << s("中文") << s("中文 😀") << false;
        QTest::newRow("emoji alone") << s("中文 😀") << s("😀") << false;
        QTest::newRow("emoji on a line of its own") << s("中文\n😀") << s("😀") << true;
        QTest::newRow("another script") << s("中文") << s("ไทย") << false;
        QTest::newRow("common characters lead") << s("← Ελλάδα") << s("←") << true;
    }

    void knowsWhatATextNeeds() {
        QFETCH(QString, loaded);
        QFETCH(QString, asked);
        QFETCH(bool, needsNothing);
        const QFont font = freshFont();
        ScriptWarmup atOnce(24h);
        QVERIFY(atOnce.load(font, PackedText(loaded)));
        ScriptWarmup stepwise(0ns);
        QCOMPARE(stepwise.load(font, PackedText(asked)), needsNothing);
    }

    // Each turn loads what its time allows, one script at least; `ready` comes once, in a turn after
    // the last, and only the newest.
    void loadsAcrossTurns() {
        const QFont font = freshFont();
        const PackedText text(s("中文 ไทย русский עברית"));
        ScriptWarmup warmup(0ns);
        QVERIFY(!warmup.load(font, text));
        QVERIFY(warmup.isLoading());
        int stale = 0;
        int ready = 0;
        warmup.whenLoaded([&] { ++stale; });
        warmup.whenLoaded([&] {
            ++ready;
            QVERIFY(!warmup.isLoading());
        });
        QTRY_COMPARE(ready, 1);
        QTest::qWait(20);
        QCOMPARE(ready, 1);
        QCOMPARE(stale, 0);
        QVERIFY(warmup.load(font, text));
        // Another text joins what is left to load, and does not start over.
        QVERIFY(!warmup.load(font, PackedText(s("한국어 ελληνικά"))));
        QVERIFY(!warmup.load(font, PackedText(s("ελληνικά"))));
        QTRY_VERIFY(!warmup.isLoading());
        QVERIFY(warmup.load(font, PackedText(s("한국어"))));
    }
};

QTEST_MAIN(TestScriptWarmup)
#include "tst_script_warmup.moc"
