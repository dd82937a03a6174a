#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include "services/report/pdf_glyph_text.h"
#include "support/pdf_text.h"

using namespace orvella;

class TestPdfGlyphText : public QObject {
    Q_OBJECT
private slots:
    // A font's map is rewritten only where the writer's own entries agree with the glyphs recorded:
    // a numbering that went astray would otherwise give every glyph another glyph's characters.
    void writerMapMustAgree_data() {
        QTest::addColumn<QByteArray>("writerEntry");
        QTest::addColumn<QByteArray>("changedTo");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("agrees") << QByteArray() << QByteArray() << true;
        QTest::newRow("names another character") << QByteArray("<0061>") << QByteArray("<0063>") << false;
    }
    void writerMapMustAgree() {
        QFETCH(QByteArray, writerEntry);
        QFETCH(QByteArray, changedTo);
        QFETCH(bool, rewritten);
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        PdfGlyphText text;
        {
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            text.draw(painter, QFont(QStringLiteral("DejaVu Sans"), 12), {100, 100},
                      QString::fromUtf8("ab \xF0\x9F\x98\x80"));
        }
        if (!writerEntry.isEmpty()) {
            const qsizetype at = pdf.indexOf(writerEntry, pdf.indexOf("beginbfrange"));
            QVERIFY(at > 0);
            pdf.replace(at, writerEntry.size(), changedTo);
        }
        const auto maps = text.textMaps(pdf);
        QCOMPARE(maps.size(), std::size_t(rewritten ? 1 : 0));
        if (rewritten)
            QVERIFY2(maps.front().second.contains("<D83DDE00>"), maps.front().second.constData());
    }
};

ORVELLA_OFFSCREEN_GUI_TEST_MAIN(TestPdfGlyphText)
#include "tst_pdf_glyph_text.moc"
