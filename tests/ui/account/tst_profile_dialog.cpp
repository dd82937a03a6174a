/*
 * Drives the account button and the dialog it opens against a fake account service, and checks
 * both what the user sees and what the service received. Each test gets a new service, machine,
 * window and button, signs in, and then opens the dialog by a click. Opening sets the dialog
 * pointer that the lookups of fields, buttons and labels go through, so it has to come before
 * them. Failures are scripted by putting an answer into the service's overrides ahead of the step
 * that should meet it.
 */
#include "support/account_machine.h"
#include "support/await.h"
#include "ui/account/account_button.h"
#include "ui/account/profile_dialog.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

class TestProfileDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeAccountService> m_service;
    std::unique_ptr<AccountMachine> m_machine;
    std::unique_ptr<QWidget> m_window;
    // A child of the window, which deletes it; init points this at the new button before the next
    // test.
    AccountButton* m_button = nullptr;
    // Null until open has found the dialog, which is a child of the window and not owned here.
    OverlayDialog* m_dialog = nullptr;

    // Searches below the open dialog only, so open must have run. Gives null when no child has
    // both the type and the name.
    template <typename W> W* in(const QString& name) const { return m_dialog->findChild<W*>(name); }
    QLineEdit* field(const QString& name) const { return in<QLineEdit>(name); }
    QPushButton* saveButton() const { return in<QPushButton>(u"actionButton"_s); }
    // A missing label, a hidden one and one without text all give an empty string, so a match with
    // a non-empty text also proves that the label is visible.
    QString shown(const QString& name) const {
        auto* label = in<QLabel>(name);
        return label && label->isVisible() ? label->text() : QString();
    }

    void signIn() {
        m_machine->signIn(*m_service);
        QVERIFY(awaitTrue([&] { return m_machine->sync->status() != SyncStatus::checking; }));
    }
    // Opens the dialog with the account button and waits for the profile to load.
    void open() {
        QTest::mouseClick(m_button, Qt::LeftButton, {}, m_button->rect().center());
        const auto dialogs = m_window->findChildren<OverlayDialog*>(u"profileDialog"_s);
        QVERIFY(!dialogs.isEmpty());
        m_dialog = dialogs.last();
        // Loading ends in one of two ways: the tab bar appears or the error label has text.
        // Waiting for either lets the test of a failed load use this helper too.
        QVERIFY(awaitTrue([&] {
            return m_dialog->findChild<QTabBar*>()->isVisible() || !shown(u"loadError"_s).isEmpty();
        }));
    }
    void save() {
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        // The button being enabled again marks the end of the save, whether it went through or was
        // refused.
        QVERIFY(awaitTrue([&] { return saveButton()->isEnabled(); }));
    }
    // The body of the newest save request, or a null value when there was none. The ordered Json
    // type keeps the keys as they were sent.
    Json lastSaveBody() const {
        const auto calls = m_service->callsTo(u"app_update_profile"_s);
        return calls.isEmpty() ? Json() : Json::parse(calls.last().body.toStdString());
    }

private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void init() {
        m_service = std::make_unique<FakeAccountService>();
        m_service->profile = Json{{"first_name", "Ada"},
                                  {"last_name", "Lovelace"},
                                  {"phone", "+44 20 7946 0000"},
                                  {"marketing_consent", true}};
        m_machine = std::make_unique<AccountMachine>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
        m_button = new AccountButton(*m_machine->auth, *m_machine->sync, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        // What uses goes before what is used: the button in the window was given the machine's
        // auth and sync by reference, and the machine was signed in with the service.
        m_dialog = nullptr;
        m_window.reset();
        m_machine.reset();
        m_service.reset();
    }

    void loadsEditsAndSaves() {
        signIn();
        // The server knows a newer name than the stored session: the dialog takes it.
        m_service->user["first_name"] = "Augusta Ada";
        open();
        // Two sources are told apart here: the field takes Ada from the profile, while the name
        // line begins with Augusta Ada from the user record.
        QCOMPARE(field(u"firstNameField"_s)->text(), u"Ada"_s);
        QCOMPARE(field(u"lastNameField"_s)->text(), u"Lovelace"_s);
        QCOMPARE(field(u"phoneField"_s)->text(), u"+44 20 7946 0000"_s);
        QVERIFY(in<QCheckBox>(u"marketingBox"_s)->isChecked());
        QCOMPARE(shown(u"displayName"_s), u"Augusta Ada Lovelace"_s);
        QCOMPARE(shown(u"emailLine"_s), u"ada@example.com"_s);
        QVERIFY(saveButton()->isEnabled());

        // The blank before Grace is there on purpose: the request must carry it as typed, while
        // the name line after the save reads "Grace Hopper".
        field(u"firstNameField"_s)->setText(u" Grace"_s);
        field(u"lastNameField"_s)->setText(u"Hopper"_s);
        field(u"phoneField"_s)->setText(u"555 0100"_s);
        in<QCheckBox>(u"marketingBox"_s)->setChecked(false);
        save();
        // Comparing the dumps checks the order of the keys as well as their values.
        QCOMPARE(lastSaveBody().dump(), Json({{"first_name", " Grace"},
                                              {"last_name", "Hopper"},
                                              {"phone", "555 0100"},
                                              {"marketing_consent", false}})
                                            .dump());
        QCOMPARE(shown(u"messageLine"_s), u"Changes saved."_s);
        QVERIFY(m_service->profile["phone"] == "555 0100");
        QCOMPARE(shown(u"displayName"_s), u"Grace Hopper"_s);
        // The new name must reach the session held by auth, not just the labels of the dialog.
        QCOMPARE(m_machine->auth->session()->user.lastName, u"Hopper"_s);

        // Switching tabs clears the line.
        auto* tabs = m_dialog->findChild<QTabBar*>(u"profileTabs"_s);
        tabs->setCurrentIndex(1);
        QVERIFY(!saveButton()->isVisible());
        tabs->setCurrentIndex(0);
        QVERIFY(shown(u"messageLine"_s).isEmpty());
    }

    void refusedFieldIsNamedAndTypedValuesStay_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<ScriptedResponse>("override");
        QTest::addColumn<QString>("message");
        // An empty response means no override, so the fake service itself has to refuse "call me".
        // The other rows send "1" and get a scripted refusal.
        QTest::newRow("phone refused by the service")
            << u"call me"_s << ScriptedResponse() << u"Invalid value: Phone"_s;
        QTest::newRow("unknown field named as it is")
            << u"1"_s
            << FakeAccountService::jsonAnswer(
                   {{"status", "error"}, {"code", "invalid_data"}, {"field", "nickname"}}, 400)
            << u"Invalid value: nickname"_s;
        // The service's own text, boom, must not reach the user, who gets the general sentence.
        QTest::newRow("other failure") << u"1"_s << FakeAccountService::failure(500, "boom")
                                       << u"Something went wrong. Please try again."_s;
    }
    void refusedFieldIsNamedAndTypedValuesStay() {
        QFETCH(QString, phone);
        QFETCH(ScriptedResponse, override);
        QFETCH(QString, message);
        signIn();
        // Overrides go by the name of the call, so this one hits the save and leaves the loading
        // of the dialog alone.
        if (!override.body.isEmpty())
            m_service->overrides.insert(u"app_update_profile"_s, override);
        open();
        field(u"phoneField"_s)->setText(phone);
        save();
        QCOMPARE(shown(u"messageLine"_s), message);
        QCOMPARE(field(u"phoneField"_s)->text(), phone);
        // A refused save must leave the stored profile with the number that init gave it.
        QVERIFY(m_service->profile["phone"] == "+44 20 7946 0000");
    }

    void failedLoadShowsTheErrorAndNoSave() {
        signIn();
        // Set after signIn, so that the failure meets the dialog's load and not the sign-in.
        m_service->overrides.insert(u"app_me"_s, FakeAccountService::failure(500, "boom"));
        open();
        QCOMPARE(shown(u"loadError"_s), u"Something went wrong. Please try again."_s);
        QVERIFY(!saveButton()->isEnabled());
        QVERIFY(in<QPushButton>(u"signOutButton"_s)->isEnabled());
    }

    // Closing the sync dialog after sign-in must not leave sync out of reach.
    void syncCanBeTurnedOnFromTheSyncTab() {
        signIn();
        QCOMPARE(m_machine->sync->status(), SyncStatus::needsSetup);
        open();
        m_dialog->findChild<QTabBar*>(u"profileTabs"_s)->setCurrentIndex(1);
        auto* turnOn = in<QPushButton>(u"openSyncDialog"_s);
        QVERIFY(turnOn->isVisible());
        QCOMPARE(turnOn->text(), u"Turn on sync"_s);
        QTest::mouseClick(turnOn, Qt::LeftButton);
        // Searched from the window, because in() would look only inside the profile dialog.
        QVERIFY(m_window->findChild<OverlayDialog*>(u"syncDialog"_s));
    }

    void failedPassShowsTranslatedError() {
        signIn();
        QVERIFY(awaitFuture(m_machine->sync->setup(u"a long pass phrase"_s)));
        // A value in lastSync marks the end of a good first pass. The failing answer is set only
        // after it, so that it meets the pass started below.
        QVERIFY(awaitTrue([&] { return m_machine->sync->lastSync().has_value(); }));
        m_service->overrides.insert(u"app_sync_pull"_s, FakeAccountService::failure(500, "boom"));
        QVERIFY(awaitFuture(m_machine->sync->sync()));
        // The machine keeps a translation key and the dialog turns it into a sentence, so showing
        // the key as it is would fail the check of syncError.
        QCOMPARE(m_machine->sync->error(), std::optional<QString>(u"a.err_generic"_s));
        open();
        m_dialog->findChild<QTabBar*>(u"profileTabs"_s)->setCurrentIndex(1);
        QCOMPARE(shown(u"syncError"_s), u"Something went wrong. Please try again."_s);
        QVERIFY(in<QPushButton>(u"syncNow"_s)->isVisible());
    }
};

QTEST_MAIN(TestProfileDialog)
#include "tst_profile_dialog.moc"
