/*
 * Exercises the layer that shows the entries of a NoticeCenter as cards above a window's content.
 * Each test builds its own center and layer, changes the center or clicks a card, runs pending
 * events so that the cards and their layout catch up, then reads geometry, visibility or the
 * widget under a point. The center is declared before the layer, so the layer is destroyed first.
 */
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "ui/dialogs/app_notice_layer.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

// Hidden cards are dropped and the rest sorted by screen position, since findChildren() follows
// the object tree, not the layout. A layer that was never shown gives an empty list, because
// isVisible() also needs visible ancestors.
QList<NoticeCard*> cardsTopToBottom(const AppNoticeLayer& layer) {
    QList<NoticeCard*> cards = layer.findChildren<NoticeCard*>();
    cards.removeIf([](NoticeCard* card) { return !card->isVisible(); });
    std::sort(cards.begin(), cards.end(), [](NoticeCard* a, NoticeCard* b) {
        return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    return cards;
}

QRect geometryIn(const QWidget& outer, const QWidget* inner) {
    return QRect(inner->mapTo(&outer, QPoint(0, 0)), inner->size());
}

} // namespace

class TestAppNoticeLayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void emptyLayerCoversNothing() {
        NoticeCenter center;
        AppNoticeLayer layer(center);
        auto* content = new QWidget;
        layer.setContent(content);
        layer.resize(800, 500);
        layer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layer));
        // The point lies 10 pixels inside the lower right corner, where cards would sit: an empty
        // but visible column there would be returned instead of the content.
        QCOMPARE(layer.childAt(790, 490), content);
    }

    void cardsStackInTheLowerRightCorner() {
        NoticeCenter center;
        AppNoticeLayer layer(center);
        layer.setContent(new QWidget);
        layer.resize(800, 500);
        layer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layer));

        center.show(QStringLiteral("First"), NoticeKind::success);
        // The tags check that markup is not interpreted, and the 200 letters without a blank force
        // a wrap inside a word.
        center.show(QStringLiteral("<b>Second</b> ") + QString(200, u'x') + QStringLiteral(" wraps"),
                    NoticeKind::error);
        QApplication::processEvents();

        const QList<NoticeCard*> cards = cardsTopToBottom(layer);
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards[0]->noticeId(), center.notices()[0].id);
        QCOMPARE(cards[1]->noticeId(), center.notices()[1].id);

        const QRect newest = geometryIn(layer, cards[1]);
        // QRect::right() is the last column inside the rectangle: 800 wide with a margin of 16
        // gives 783.
        QCOMPARE(newest.right(), layer.width() - 16 - 1);
        QCOMPARE(newest.bottom(), layer.height() - 16 - 1);
        QCOMPARE(newest.width(), NoticeCard::maxWidth);
        const QRect oldest = geometryIn(layer, cards[0]);
        QCOMPARE(oldest.bottom() + 1 + 8, newest.top());
        QCOMPARE(oldest.right(), newest.right());
        QVERIFY(oldest.width() < NoticeCard::maxWidth); // a short message gives a narrow card

        const auto* message = cards[1]->findChild<QLabel*>(QStringLiteral("noticeMessage"));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QVERIFY(message->height() > 2 * message->fontMetrics().height()); // long text wraps
    }

    void closeButtonDismissesItsNotice() {
        NoticeCenter center;
        AppNoticeLayer layer(center);
        layer.resize(600, 400);
        layer.show();
        center.show(QStringLiteral("one"), NoticeKind::info);
        center.show(QStringLiteral("two"), NoticeKind::warning);
        QApplication::processEvents();
        QList<NoticeCard*> cards = cardsTopToBottom(layer);
        // The upper card is the older notice, so "two" must be the one left.
        QTest::mouseClick(cards[0]->findChild<QToolButton*>(QStringLiteral("noticeClose")), Qt::LeftButton);
        QCOMPARE(center.notices().size(), 1);
        QCOMPARE(center.notices().first().message, QStringLiteral("two"));
        QApplication::processEvents();
        QCOMPARE(cardsTopToBottom(layer).size(), 1);

        center.dismiss(center.notices().first().id);
        QApplication::processEvents();
        QVERIFY(!layer.findChild<QWidget*>(QStringLiteral("noticeColumn"))->isVisible());
    }

    void noticesStayAboveLaterOverlays() {
        NoticeCenter center;
        AppNoticeLayer layer(center);
        layer.setContent(new QWidget);
        layer.resize(600, 400);
        layer.show();
        center.show(QStringLiteral("above"), NoticeKind::info);
        QApplication::processEvents();
        // A new child is stacked above its older siblings, so the notices stay on top only if the
        // layer raises them again.
        auto* overlay = new QWidget(&layer);
        overlay->setGeometry(layer.rect());
        overlay->show();
        auto* replacement = new QWidget;
        layer.setContent(replacement); // a rebuilt page goes under the overlay too

        const NoticeCard* card = cardsTopToBottom(layer).first();
        const QPoint inCard = geometryIn(layer, card).center();
        QWidget* hit = layer.childAt(inCard);
        // childAt() returns the deepest widget, which may be a label inside the card.
        QVERIFY(hit == card || card->isAncestorOf(hit));
        QCOMPARE(layer.childAt(10, 10), overlay);
        QCOMPARE(AppNoticeLayer::of(overlay), &layer);
        QCOMPARE(AppNoticeLayer::of(&layer), nullptr);
    }
};

QTEST_MAIN(TestAppNoticeLayer)
#include "tst_app_notice_layer.moc"
