/*
 * Closes the application window with and without unsaved edits and checks the question that comes
 * up, the window's visibility and what the database holds afterwards. A close with dirty tabs is
 * refused first and a dialog is shown; the answer then decides whether the window closes after
 * all. AppWindow makes tabs dirty with edit(), replies with answer() and reads stored URLs past
 * the open tabs, so that memory and database can be compared. Its requests start with an empty
 * URL, and an empty stored URL therefore means that nothing was saved.
 */
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "i18n/i18n.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/request/code_editor.h"
#include "ui/request/request_bar.h"
#include "ui/shell/orvella_app.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The ways to reply to the question. cancel clicks the button and dismiss presses Escape; they
// take different paths to the same outcome.
enum class Answer { save, discard, cancel, dismiss };

// The root view as the program's window, with open tabs of requests named as given.
struct AppWindow : test::Workspace {
    std::unique_ptr<OrvellaApp> app;

    explicit AppWindow(const QStringList& names) {
        // Several tests compare against literal English texts, so the language is fixed before
        // anything is built.
        state->setLanguage(s("en"));
        state->init();
        for (const QString& name : names)
            state->addRequest(SavedRequest::blank(state->collections().first().id, std::nullopt, name));
        app = std::make_unique<OrvellaApp>(*state);
        app->resize(1100, 700);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qFatal("window not exposed");
    }
    RequestTabPtr tab(int index) const { return state->tabs().at(index); }
    // Changes only the open tab's request. The database keeps the old URL until the tab is saved.
    void edit(int index, const QString& url) {
        tab(index)->request()->url = url;
        state->markChanged();
    }
    QString storedUrl(int index) const {
        const QString id = tab(index)->request()->id;
        for (const SavedRequest& request : state->db().loadRequests())
            if (request.id == id)
                return request.url;
        // Differs from the empty URL of an unsaved blank request, so that a lost record fails the
        // comparison instead of passing as unchanged.
        return s("(missing)");
    }
    // Returns the visible dialog, or null when there is none. A hidden dialog that is still a
    // child of the window is not counted.
    OverlayDialog* dialog() const {
        for (OverlayDialog* dialog : app->findChildren<OverlayDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    void answer(Answer choice) {
        OverlayDialog* open = dialog();
        // A failure here returns from this helper only, with the test marked as failed; the caller
        // continues.
        QVERIFY(open);
        switch (choice) {
        case Answer::save:
            QTest::mouseClick(open->findChild<QPushButton*>(s("saveButton")), Qt::LeftButton);
            break;
        case Answer::discard:
            QTest::mouseClick(open->findChild<QPushButton*>(s("discardButton")), Qt::LeftButton);
            break;
        case Answer::cancel:
            QTest::mouseClick(open->findChild<QPushButton*>(s("cancelButton")), Qt::LeftButton);
            break;
        case Answer::dismiss:
            QTest::keyClick(open, Qt::Key_Escape);
            break;
        }
        // Runs whatever the answer has queued before the test looks at the window.
        QApplication::processEvents();
    }
};

} // namespace

Q_DECLARE_METATYPE(Answer)

class TestUnsavedCloseGuard : public QObject {
    Q_OBJECT
private slots:
    void closesAtOnceWithoutUnsavedTabs() {
        AppWindow w({s("One"), s("Two")});
        // close() returns true only when the window accepted the event, so no question can have
        // held it back.
        QVERIFY(w.app->close());
        QVERIFY(!w.app->isVisible());
        QVERIFY(!w.dialog());
    }

    void asksOnceForAllUnsavedTabs_data() {
        // The closed column says whether the window goes away, storedUrl what the database then
        // holds for the second tab; the third tab's value is derived from it.
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("storedUrl");
        QTest::newRow("save") << Answer::save << true << s("https://two.test/p_q");
        // Discarding closes like saving does but stores nothing, while the two rows below store
        // nothing and keep the window.
        QTest::newRow("don't save") << Answer::discard << true << QString();
        QTest::newRow("cancel") << Answer::cancel << false << QString();
        QTest::newRow("escape") << Answer::dismiss << false << QString();
    }
    // Two of three tabs are dirty: one question lists both, and its answer applies to both.
    void asksOnceForAllUnsavedTabs() {
        QFETCH(Answer, answer);
        QFETCH(bool, closed);
        QFETCH(QString, storedUrl);
        AppWindow w({s("One"), s("Two"), s("Three")});
        w.edit(1, s("https://two.test/p_q"));
        w.edit(2, s("https://three.test/p_q"));

        // The close event is refused while the question is open, so close() returns false even in
        // the rows where the window closes after the answer.
        QVERIFY(!w.app->close());
        QVERIFY(w.app->isVisible());
        OverlayDialog* dialog = w.dialog();
        QVERIFY(dialog);
        // Counts hidden dialogs as well, unlike dialog(), so a second one could not go unnoticed.
        QCOMPARE(w.app->findChildren<OverlayDialog*>().size(), 1);
        QVERIFY(!w.app->close()); // a second close while asking adds no second question
        QCOMPARE(w.app->findChildren<OverlayDialog*>().size(), 1);
        QCOMPARE(dialog->findChild<QLabel*>(s("dialogTitle"))->text(), s("Unsaved changes"));
        QCOMPARE(dialog->findChild<QLabel*>(s("message"))->text(), t("w.unsaved_window_many"));
        // The names stand one to a line in tab order, and the clean tab One is left out.
        QCOMPARE(dialog->findChild<QLabel*>(s("names"))->text(), s("• Two\n• Three"));
        QCOMPARE(dialog->findChild<QPushButton*>(s("saveButton"))->text(), s("Save"));
        QCOMPARE(dialog->findChild<QPushButton*>(s("discardButton"))->text(), s("Don't save"));

        w.answer(answer);
        QCOMPARE(w.app->isVisible(), !closed);
        QCOMPARE(w.storedUrl(1), storedUrl);
        QCOMPARE(w.storedUrl(2), storedUrl.replace(s("two"), s("three")));
        // Only saving clears the dirty mark. Discarding closes the window but leaves the edits in
        // the tab.
        QCOMPARE(w.tab(1)->dirty(), answer != Answer::save);
        QCOMPARE(w.storedUrl(0), QString());
    }

    void quitKeyClosesAsTheCloseButtonDoes_data() {
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("focusInUrl");
        QTest::newRow("saved, focus outside fields") << false << false;
        QTest::newRow("saved, focus in the URL") << false << true;
        QTest::newRow("unsaved, focus outside fields") << true << false;
        QTest::newRow("unsaved, focus in the URL") << true << true;
    }
    // Ctrl+Q closes the window; with unsaved edits it asks first and Don't save then closes.
    void quitKeyClosesAsTheCloseButtonDoes() {
        QFETCH(bool, unsaved);
        QFETCH(bool, focusInUrl);
        AppWindow w({s("One")});
        if (unsaved)
            w.edit(0, s("https://one.test"));
        // Without a field to aim at, the key goes to the root view itself.
        QWidget* target = w.app.get();
        if (focusInUrl) {
            target = w.app->findChild<RequestBar*>()->urlField();
            target->setFocus();
        }
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        // Both outcomes follow from the one flag: with unsaved edits the window stays and asks,
        // without them it is gone and no dialog appears.
        QCOMPARE(w.app->isVisible(), unsaved);
        QCOMPARE(w.dialog() != nullptr, unsaved);
        if (!unsaved)
            return;
        w.answer(Answer::discard);
        QVERIFY(!w.app->isVisible());
        QCOMPARE(w.storedUrl(0), QString());
    }

    // With one dirty tab the question names the request and the window, not a tab.
    void namesASingleUnsavedTab() {
        // The second name is only spaces, so the question has to fall back to "New request"
        // instead of showing a blank.
        AppWindow w({s("Pets"), s("  ")});
        w.edit(1, s("https://pets.test"));
        QVERIFY(!w.app->close());
        QVERIFY(w.dialog());
        QCOMPARE(w.dialog()->findChild<QLabel*>(s("message"))->text(),
                 t("w.unsaved_window_one", {{s("name"), s("New request")}}));
        // A single name stands in the message itself, so no list is built.
        QVERIFY(!w.dialog()->findChild<QScrollArea*>(s("nameList")));
        w.answer(Answer::cancel);
        QVERIFY(w.app->isVisible());
        // Asked again on the next close, and closing works after saving by hand.
        QVERIFY(!w.app->close());
        // Cancelling leaves nothing behind that would suppress the next question or let the next
        // close through.
        w.answer(Answer::cancel);
        w.state->saveTab(w.tab(1));
        QVERIFY(w.app->close());
    }

    // Many unsaved tabs in the smallest window: the card stays inside the window and the list scrolls.
    void aLongListScrollsInsideTheCard() {
        QStringList names;
        for (int i = 1; i <= 27; ++i)
            names.append(s("Request number %1").arg(i));
        AppWindow w(names);
        w.app->resize(900, 560);
        // Only dirty tabs are listed, so each of the 27 is edited to make the list long.
        for (int i = 0; i < names.size(); ++i)
            w.edit(i, s("https://edited.test/%1").arg(i));
        QVERIFY(!w.app->close());
        OverlayDialog* dialog = w.dialog();
        QVERIFY(dialog);
        // The card and the list need a layout pass in the small window before they are measured.
        QApplication::processEvents();
        auto* list = dialog->findChild<QScrollArea*>(s("nameList"));
        QVERIFY(list);
        // Content taller than the viewport is what makes scrolling necessary; the next check
        // confirms that the bar is shown for it.
        QVERIFY(list->widget()->height() > list->viewport()->height());
        QVERIFY(list->verticalScrollBar()->isVisible());
        // The card's position is mapped into the window's coordinates, so that it can be compared
        // with the window's own rectangle.
        const QRect card(dialog->card()->mapTo(w.app.get(), QPoint()), dialog->card()->size());
        QVERIFY2(w.app->rect().contains(card),
                 qPrintable(
                     s("card %1,%2 %3x%4").arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height())));
        w.answer(Answer::cancel);
    }
};

QTEST_MAIN(TestUnsavedCloseGuard)
#include "tst_unsaved_close_guard.moc"
