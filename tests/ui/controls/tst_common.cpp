/*
 * Exercises the shared controls and dialogs in a shown window: cutting of long texts, colours,
 * prompts, focus, dragging and error notices. Each test gets its own window, and deleting that
 * window also deletes the controls and dialogs left in it. Tests of dialogs send mouse and key
 * events as a user would and then look at what the callback received. The light theme is set once
 * before any test data is built, so a test that changes it has to set it back.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/controls/progress_circle.h"
#include "ui/dialogs/app_notice_layer.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/theme.h"

#include <stdexcept>

using namespace orvella;

namespace {

// The ways in which a user can end a dialog, used as a column in the test data.
enum class Close { ok, enter, cancel, barrier, escape };

// Goes through the widgets and not through the dialog's own functions, so the wiring of buttons,
// keys and barrier is tested as well. The dialog must contain the button or field that the chosen
// way uses.
void closeDialog(OverlayDialog* dialog, Close how) {
    switch (how) {
    case Close::ok:
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("actionButton")), Qt::LeftButton);
        break;
    case Close::enter:
        QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
        break;
    case Close::cancel:
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        break;
    case Close::barrier:
        // The dialog widget also covers the area around its card; (3, 3) is near its corner, where
        // the card does not reach.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        break;
    case Close::escape:
        // Sent to whatever has the focus, so the dialog must have taken the focus, and the key
        // must find its way from there to the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    }
}

} // namespace

// Needed for addColumn and QFETCH to carry a Close value. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Close)

class TestCommon : public QObject {
    Q_OBJECT

    QWidget* m_window = nullptr;

private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void init() {
        m_window = new QWidget;
        m_window->resize(900, 600);
        m_window->show();
        // The checks of focus and visibility need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    // Takes the window's children with it, dialogs still open among them.
    void cleanup() { delete m_window; }

    // A long text is cut as the whole would be, and only what a line could show is laid out: a
    // million marks without width come back as a short text, and a label's size stays a screen's.
    void longTextsAreCutAsShown_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("Users by id");
        QTest::newRow("long letters") << QString(1'000'000, u'a');
        QTest::newRow("long wide characters") << QString(100'000, QChar(0x6F22));
        // Each emoji takes two UTF-16 units, so a cut at a fixed index could fall between the
        // halves and leave a broken character.
        QTest::newRow("a pair at the cut") << QStringLiteral("😀").repeated(50'000);
    }
    void longTextsAreCutAsShown() {
        QFETCH(QString, text);
        const QFontMetrics metrics(QApplication::font());
        // Qt's own cut of the full text is the reference: looking at only a part of it must not
        // change the result.
        QCOMPARE(elidedText(metrics, text, 120), metrics.elidedText(text, Qt::ElideRight, 120));
        // A measurement that stops early need not give the full width, but it must agree on
        // whether the text reaches 120 pixels.
        QCOMPARE(boundedAdvance(metrics, text, 120) >= 120, metrics.horizontalAdvance(text) >= 120);
        // Below the bound the whole text has been measured, so here the widths must be equal.
        if (metrics.horizontalAdvance(text) < 120)
            QCOMPARE(boundedAdvance(metrics, text, 120), metrics.horizontalAdvance(text));
        QVERIFY(tooltipText(text).size() <= 2000);
    }
    void textWithoutWidthIsCut() {
        // The marks add no width, so a cut by width alone would never reach 120 pixels and would
        // keep the whole million.
        const QString marks = u'e' + QString(1'000'000, QChar(0x301));
        const QFontMetrics metrics(QApplication::font());
        const QString shown = elidedText(metrics, marks, 120);
        QVERIFY(shown.size() < 1000);
        // A text cut for its length has to end in the ellipsis too, just like one cut for its
        // width.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        ElidedLabel label(marks);
        QVERIFY(label.sizeHint().width() <= 5000);
    }

    // Each method has its hue, in the shade of the theme in force (Light here).
    void methodColours_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QColor>("color");
        const MethodColors& m = currentAppTheme().methods;
        QTest::newRow("GET") << QStringLiteral("GET") << m.get;
        QTest::newRow("POST") << QStringLiteral("POST") << m.post;
        QTest::newRow("PUT") << QStringLiteral("PUT") << m.put;
        QTest::newRow("PATCH") << QStringLiteral("PATCH") << m.patch;
        QTest::newRow("DELETE") << QStringLiteral("DELETE") << m.del;
        QTest::newRow("HEAD") << QStringLiteral("HEAD") << m.head;
        // Names are matched exactly: "get" and " GET" take the colour for other methods, not the
        // one for GET.
        QTest::newRow("lower-case get") << QStringLiteral("get") << m.other;
        QTest::newRow("OPTIONS") << QStringLiteral("OPTIONS") << m.other;
        QTest::newRow("custom") << QStringLiteral("PURGE") << m.other;
        QTest::newRow("padded") << QStringLiteral(" GET") << m.other;
    }
    void methodColours() {
        QFETCH(QString, method);
        QFETCH(QColor, color);
        QCOMPARE(currentAppTheme().id, AppThemeId::light);
        QCOMPARE(methodColor(method), color);
        MethodBadge badge(method, 58, 10.5);
        QCOMPARE(badge.palette().color(QPalette::WindowText), color);
        QCOMPARE(badge.width(), 58);
    }

    // A badge takes the shade of a theme applied after it was made.
    void methodBadgeFollowsTheTheme() {
        MethodBadge badge(QStringLiteral("GET"), 58, 10.5);
        applyAppTheme(AppThemeId::ocean);
        // Lets a change that comes through the event loop reach the badge before its colour is
        // read.
        QApplication::processEvents();
        QCOMPARE(badge.palette().color(QPalette::WindowText), buildAppTheme(AppThemeId::ocean).methods.get);
        // The theme is global and initTestCase sets it only once, so light is put back for the
        // tests that follow.
        applyAppTheme(AppThemeId::light);
    }

    void statusColours_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QColor>("color");
        const MethodColors& m = currentAppTheme().methods;
        const QColor green = m.get, blue = m.put, amber = m.post, red = m.del;
        // Tests both ends of the bands: 299 is still green and 300 is blue, 399 is blue and 400 is
        // amber, 499 is amber and 500 is red. Codes from 101 share green with the 200s.
        for (const auto& [code, color] : QList<QPair<int, QColor>>{{101, green},
                                                                   {200, green},
                                                                   {299, green},
                                                                   {300, blue},
                                                                   {399, blue},
                                                                   {400, amber},
                                                                   {499, amber},
                                                                   {500, red},
                                                                   {599, red}})
            QTest::newRow(QByteArray::number(code).constData()) << code << color;
    }
    void statusColours() {
        QFETCH(int, code);
        QFETCH(QColor, color);
        QCOMPARE(statusColor(code), color);
    }

    void askTextResults_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Close>("how");
        QTest::addColumn<std::optional<QString>>("expected");
        // An empty optional stands for a cancelled prompt. A text of blanks alone gives it as
        // well, so the caller does not get an empty name.
        const auto none = std::optional<QString>();
        QTest::newRow("ok trims") << QStringLiteral("  New name \t") << Close::ok
                                  << std::optional<QString>(QStringLiteral("New name"));
        QTest::newRow("enter submits")
            << QStringLiteral("abc") << Close::enter << std::optional<QString>(QStringLiteral("abc"));
        QTest::newRow("only blanks") << QStringLiteral("   ") << Close::ok << none;
        QTest::newRow("cancel") << QStringLiteral("abc") << Close::cancel << none;
        QTest::newRow("barrier") << QStringLiteral("abc") << Close::barrier << none;
        QTest::newRow("escape") << QStringLiteral("abc") << Close::escape << none;
    }
    void askTextResults() {
        QFETCH(QString, typed);
        QFETCH(Close, how);
        QFETCH(std::optional<QString>, expected);
        int calls = 0;
        // Starts with a text that no row expects, so a callback that did not run cannot pass for a
        // cancelled prompt.
        std::optional<QString> result = QStringLiteral("unset");
        // askText returns while the dialog is still open and reports later through the callback.
        // The callback writes to locals of this test, so the dialog must end before the test does.
        OverlayDialog* dialog = askText(m_window, QStringLiteral("Rename"), QStringLiteral("Name"),
                                        QStringLiteral("old"), [&](std::optional<QString> text) {
                                            ++calls;
                                            result = text;
                                        });
        // Becomes null when the dialog is deleted, so it can still be asked once the dialog is
        // gone.
        QPointer<OverlayDialog> guard(dialog);
        auto* field = dialog->findChild<QLineEdit*>();
        QCOMPARE(field->text(), QStringLiteral("old"));
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(OverlayDialog::isOpenOver(m_window));
        field->setText(typed);
        closeDialog(dialog, how);
        // Nothing is awaited here: the callback must have run by the time the click or key
        // returns, and just once, whichever way the dialog was closed.
        QCOMPARE(calls, 1);
        QCOMPARE(result, expected);
        QVERIFY(!OverlayDialog::isOpenOver(m_window));
        QTRY_VERIFY(guard.isNull()); // the dialog deletes itself
    }

    void confirmDeleteResults_data() {
        QTest::addColumn<Close>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("delete") << Close::ok << true;
        QTest::newRow("cancel") << Close::cancel << false;
        QTest::newRow("barrier") << Close::barrier << false;
        QTest::newRow("escape") << Close::escape << false;
    }
    void confirmDeleteResults() {
        QFETCH(Close, how);
        QFETCH(bool, expected);
        // Collects the answers in a list, so that a second call would show up as a second entry.
        QList<bool> results;
        OverlayDialog* dialog =
            confirmDelete(m_window, QStringLiteral("Delete <b>it</b>?"), QStringLiteral("Delete"),
                          [&](bool confirmed) { results.append(confirmed); });
        // The question contains markup on purpose. As plain text it is shown letter for letter, so
        // a name with tags in it cannot change how the message looks.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("message"))->textFormat(), Qt::PlainText);
        closeDialog(dialog, how);
        QCOMPARE(results, QList<bool>{expected});
    }

    void pressingTheCardDoesNotCancel() {
        bool called = false;
        OverlayDialog* dialog =
            confirmDelete(m_window, QStringLiteral("m"), QStringLiteral("t"), [&](bool) { called = true; });
        // The click is sent to the dialog at a point 5 pixels inside the card's corner, so the
        // dialog itself has to tell the card from the barrier by position.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().topLeft() + QPoint(5, 5));
        QVERIFY(!called);
        QVERIFY(dialog->isVisible());
        // Shows that the callback was connected, without which the check that it was not called
        // would prove nothing.
        dialog->cancel();
        QVERIFY(called);
    }

    void openDialogIsReportedForItsOwnWindowOnly() {
        QWidget other;
        other.resize(300, 200);
        other.show();
        // The question is also asked with a widget inside the window, which has to give the same
        // answer as the window itself.
        auto* inside = new QLineEdit(m_window);
        auto* dialog = new OverlayDialog(m_window);
        // A dialog that was made but not opened does not count.
        QVERIFY(!OverlayDialog::isOpenOver(m_window));
        dialog->open();
        QVERIFY(OverlayDialog::isOpenOver(inside));
        QVERIFY(!OverlayDialog::isOpenOver(&other));
        // Hidden with its window, back with it.
        m_window->hide();
        QVERIFY(!OverlayDialog::isOpenOver(m_window));
        m_window->show();
        QVERIFY(OverlayDialog::isOpenOver(m_window));
        QPointer<OverlayDialog> guard(dialog);
        dialog->finish();
        // Asked now and again after the deletion: the first answer must not wait for the object to
        // go, and the second must not depend on an object that no longer exists.
        QVERIFY(!OverlayDialog::isOpenOver(m_window));
        QTRY_VERIFY(guard.isNull());
        QVERIFY(!OverlayDialog::isOpenOver(m_window));
    }

    void undismissibleDialogIgnoresBarrierAndEscape() {
        auto* dialog = new OverlayDialog(m_window);
        dialog->setDismissible(false);
        // Gives the dialog something to focus, since closeDialog sends Escape to the focused
        // widget.
        auto* field = new QLineEdit(dialog->card());
        dialog->body()->addWidget(field);
        QSignalSpy cancelled(dialog, &OverlayDialog::cancelled);
        dialog->open();
        closeDialog(dialog, Close::barrier);
        closeDialog(dialog, Close::escape);
        QCOMPARE(cancelled.count(), 0);
        QVERIFY(dialog->isVisible());
        dialog->finish();
        // Ending a dialog with finish is not a cancellation, so the signal stays silent here too.
        QCOMPARE(cancelled.count(), 0);
    }

    void workingDialogHoldsAndShowsErrors() {
        bool cancelled = false;
        // The callback sets the flag for either answer, so while it is false the dialog has
        // reported nothing at all.
        OverlayDialog* dialog = confirmDelete(m_window, QStringLiteral("m"), QStringLiteral("t"),
                                              [&](bool) { cancelled = true; });
        auto* action = dialog->findChild<QPushButton*>(QStringLiteral("actionButton"));
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        // Taken before the label gives way to the progress circle: the button must keep its width,
        // or the row of buttons would jump when the work starts.
        const int width = action->width();
        dialog->setWorking(true);
        QVERIFY(!action->isEnabled() && !cancel->isEnabled());
        QVERIFY(action->text().isEmpty());
        QVERIFY(action->findChild<ProgressCircle*>()->isVisible());
        QCOMPARE(action->width(), width);
        // While the dialog works, the barrier and Escape have no effect, so it cannot vanish
        // before the result is known.
        closeDialog(dialog, Close::barrier);
        closeDialog(dialog, Close::escape);
        QVERIFY(!cancelled);

        auto* error = dialog->findChild<QLabel*>(QStringLiteral("dialogError"));
        QVERIFY(!error->isVisible());
        dialog->setError(QStringLiteral("<b>Wrong</b> password"));
        // Ends the working state: the label and both buttons come back, the error set meanwhile is
        // on view, and Escape cancels again.
        dialog->setWorking(false);
        QVERIFY(error->isVisible());
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QCOMPARE(action->text(), QStringLiteral("Delete"));
        QVERIFY(action->isEnabled() && cancel->isEnabled());
        QVERIFY(!action->findChild<ProgressCircle*>()->isVisible());
        closeDialog(dialog, Close::escape);
        QVERIFY(cancelled);
    }

    // New content grows the card downwards from where it opened; past the window's bottom it moves
    // up only as far as needed.
    void cardKeepsItsTopEdgeWhileItsContentChanges() {
        OverlayDialog* dialog =
            confirmDelete(m_window, QStringLiteral("m"), QStringLiteral("t"), [](bool) {});
        // The layout follows through events, so they are handled before each reading of the card's
        // geometry.
        QApplication::processEvents();
        const QRect opened = dialog->card()->geometry();
        dialog->setError(QStringLiteral("A line that the card did not have when it opened"));
        QApplication::processEvents();
        QCOMPARE(dialog->card()->y(), opened.y());
        QVERIFY(dialog->card()->height() > opened.height());
        // An empty text takes the error line away, and the card has to return to exactly the
        // geometry it opened with.
        dialog->setError({});
        QApplication::processEvents();
        QCOMPARE(dialog->card()->geometry(), opened);

        auto* tall = new QWidget(dialog->card());
        // Too tall for the space below the card's opening edge, but with the rest of the card
        // still within the 600 pixels of the window.
        tall->setFixedHeight(460);
        dialog->body()->addWidget(tall);
        QApplication::processEvents();
        QVERIFY(dialog->card()->y() < opened.y());
        // The card stops 24 pixels above the window's bottom. QRect::bottom() is the last row
        // inside the rectangle, hence the further 1: 600 - 24 - 1 = 575.
        QCOMPARE(dialog->card()->geometry().bottom(), m_window->height() - 24 - 1);
        dialog->cancel();
    }

    void tabStaysInsideTheDialog() {
        // A place outside the card where Tab would lead if the dialog let the focus go.
        auto* before = new QLineEdit(m_window);
        before->show();
        auto* dialog = new OverlayDialog(m_window);
        auto* first = new QLineEdit(dialog->card());
        auto* second = new QLineEdit(dialog->card());
        dialog->body()->addWidget(first);
        dialog->body()->addWidget(second);
        dialog->addCancelButton(QStringLiteral("Cancel"));
        dialog->open();
        QCOMPARE(QApplication::focusWidget(), first);
        // The card was given three stops, two fields and a button, so six presses run past the
        // last one and come round to the first again.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(dialog->card()->isAncestorOf(QApplication::focusWidget()));
        }
        dialog->cancel();
    }

    void dialogsOpenInTheNoticeLayerBelowTheNotices() {
        NoticeCenter center;
        auto* layer = new AppNoticeLayer(center, m_window);
        layer->setGeometry(m_window->rect());
        auto* page = new QWidget;
        layer->setContent(page);
        layer->show();
        // The notice is there before the dialog opens, so the dialog has to be put beneath it and
        // not simply on top of what exists.
        center.show(QStringLiteral("notice"), NoticeKind::info);
        OverlayDialog* dialog = confirmDelete(page, QStringLiteral("m"), QStringLiteral("t"), [](bool) {});
        // The dialog was asked for over the page, yet it has to become a child of the layer around
        // the page and cover all of it.
        QCOMPARE(dialog->parentWidget(), layer);
        QCOMPARE(dialog->geometry(), layer->rect());
        auto* card = layer->findChild<NoticeCard*>();
        const QPoint inCard = card->mapTo(layer, card->rect().center());
        // childAt gives the topmost child at a point. The dialog covers the whole layer, so
        // finding the notice's card there, or something within it, proves that the notice lies
        // above.
        QVERIFY(layer->childAt(inCard) == card || card->isAncestorOf(layer->childAt(inCard)));
        dialog->cancel();
    }

    void resizeHandleReportsMovements() {
        QList<double> deltas;
        int ends = 0;
        // The first argument picks the axis: true reports movements along x, false those along y.
        auto* handle = new ResizeHandle(
            true, [&](double dx) { deltas.append(dx); }, [&] { ++ends; }, m_window);
        handle->setGeometry(100, 0, ResizeHandle::thickness, 300);
        handle->show();
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 50));
        QTest::mouseMove(handle, QPoint(-40, 60));
        QTest::mouseMove(handle, QPoint(-30, 10)); // still left of the handle, but moving right
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(-30, 10));
        // Each delta is the step from the previous position: from 3 to -40 is -43, then from -40
        // to -30 is 10. The changes in y are not reported, and the release at the same spot adds
        // no third value.
        QCOMPARE(deltas, (QList<double>{-43, 10}));
        QCOMPARE(ends, 1);
        QTest::mouseMove(handle, QPoint(20, 10)); // no drag after release
        QCOMPARE(deltas.size(), 2);

        QList<double> vertical;
        // The callback for the end is left empty here, so the release below has to manage without
        // one.
        auto* rows = new ResizeHandle(
            false, [&](double dy) { vertical.append(dy); }, {}, m_window);
        rows->setGeometry(0, 400, 300, ResizeHandle::thickness);
        rows->show();
        QTest::mousePress(rows, Qt::LeftButton, {}, QPoint(10, 3));
        QTest::mouseMove(rows, QPoint(200, -17));
        QTest::mouseRelease(rows, Qt::LeftButton, {}, QPoint(200, -17));
        // From y 3 to -17 is -20; the move from x 10 to 200 does not count for this axis.
        QCOMPARE(vertical, QList<double>{-20});

        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 50));
        handle->hide(); // the drag is cut short
        // Goes from 1 to 2 without a release: hiding the handle during a drag must also report the
        // end, or the owner would go on waiting for it.
        QCOMPARE(ends, 2);
    }

    void emptyStateWrapsWithinItsColumn() {
        auto* action = new QPushButton(QStringLiteral("New request"));
        // Lives on the stack with the window as its parent. It is destroyed at the end of the
        // test, before cleanup, and so is no longer among the children that the window deletes.
        EmptyState state(QStringLiteral("swap_horiz"), QStringLiteral("No open request"),
                         QString(12, u'w').append(u' ').repeated(8), action, m_window);
        state.setGeometry(0, 0, 600, 400);
        state.show();
        auto* message = state.findChild<QLabel*>(QStringLiteral("emptyStateMessage"));
        QVERIFY(message->width() <= 320);
        QVERIFY(message->height() >= message->heightForWidth(message->width())); // nothing cut off
        // Taller than two lines, which proves that the eight long words were wrapped and not run
        // on in one line.
        QVERIFY(message->height() > 2 * message->fontMetrics().height());
        // The button's place is worked out in the coordinates of the state, since the button may
        // sit deeper than directly below it.
        const QRect button(action->mapTo(&state, QPoint()), action->size());
        QVERIFY(state.rect().contains(button));
        // The state is 600 wide, so its middle is 300; one pixel is allowed for rounding.
        QVERIFY(qAbs(button.center().x() - 300) <= 1);
    }

    void guardedActionsReportFailures_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("shown");
        QTest::newRow("message") << QStringLiteral("Database non aperto")
                                 << QStringLiteral("Database non aperto");
        // An exception without a text must still tell the user something, so the general sentence
        // takes its place.
        QTest::newRow("no message") << QString() << QStringLiteral("Something went wrong. Please try again.");
    }
    void guardedActionsReportFailures() {
        QFETCH(QString, what);
        QFETCH(QString, shown);
        int runs = 0;
        // The wrapper passes its argument on and turns what the action throws into a notice. An
        // exception that escaped would end the test at the call of slot.
        auto slot = guarded([&](int value) {
            runs += value;
            throw std::runtime_error(what.toStdString());
        });
        slot(2);
        // The action adds its argument, so 2 shows both that the value arrived and that the action
        // ran once.
        QCOMPARE(runs, 2);
        // The notice centre is shared by the whole process and may still hold the notice of an
        // earlier row, so only the newest one is looked at.
        const Notice& last = NoticeCenter::instance().notices().last();
        QCOMPARE(last.message, shown);
        QCOMPARE(last.kind, NoticeKind::error);
    }

    void controlsShowTheirTexts() {
        // The header puts the title into capitals in the label's text itself, which is why the
        // check below reads VARIABLES.
        PanelHeader header(QStringLiteral("Variables"), {new QPushButton(QStringLiteral("x"))});
        QCOMPARE(header.height(), 36);
        QCOMPARE(header.findChild<QLabel*>(QStringLiteral("panelHeaderTitle"))->text(),
                 QStringLiteral("VARIABLES"));

        int presses = 0;
        PanelToggle toggle(PanelRegion::left, true, QStringLiteral("Hide collections"), [&] { ++presses; });
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QCOMPARE(presses, 1);
        QCOMPARE(toggle.toolTip(), QStringLiteral("Hide collections"));

        StatusPill pill(QStringLiteral("404 Not Found"), [] { return statusColor(404); });
        // The hint has to be wider than the bare text, so that the pill has room around it.
        QVERIFY(pill.sizeHint().width() > pill.fontMetrics().horizontalAdvance(pill.text()));
    }
};

QTEST_MAIN(TestCommon)
#include "tst_common.moc"
