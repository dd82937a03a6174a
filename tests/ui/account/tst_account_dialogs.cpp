/*
 * Drives the account button, the sign-in dialog and the sync dialog as a user would, against a
 * fake account service, and checks both what the dialogs show and what was sent. init() gives each
 * test a new service, machine and window. The helpers look widgets up by object name in the dialog
 * that is visible at that moment, so they find nothing once it has closed. Service answers arrive
 * through the event loop, which is why the submit helpers wait for the button to be enabled again
 * before a test reads any text. The language is shared by the whole process, so tests that change
 * it set it back to English.
 */
#include "i18n/i18n.h"
#include "services/crypto/sync_crypto.h"
#include "support/account_machine.h"
#include "support/await.h"
#include "support/test_browser.h"
#include "ui/account/account_button.h"
#include "ui/account/auth_dialog.h"
#include "ui/account/sync_dialog.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;

namespace {

// A text field of the JSON body of the first call to an endpoint.
QString sentField(const FakeAccountService& service, const QString& endpoint, const char* key) {
    // The results tell the cases apart in a failed comparison: "(not called)" without a call, an
    // empty string when the body is not a JSON object or lacks the key, otherwise the value, which
    // must be a JSON string.
    const QList<ReceivedRequest> calls = service.callsTo(endpoint);
    if (calls.isEmpty())
        return u"(not called)"_s;
    // With exceptions off, a body that can't be parsed becomes a discarded value, which fails
    // is_object() below.
    const auto body = nlohmann::json::parse(calls.first().body.toStdString(), nullptr, false);
    return body.is_object() && body.contains(key) ? QString::fromStdString(body[key].get<std::string>())
                                                  : QString();
}

} // namespace

class TestAccountDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeAccountService> m_service;
    std::unique_ptr<AccountMachine> m_machine;
    std::unique_ptr<QWidget> m_window;
    // Gets the window as its parent, so cleanup() destroys it together with m_window.
    AccountButton* m_button = nullptr;

    // Hidden dialogs are passed over, so one that has closed but still hangs under the window
    // counts as gone. Null when none of that name is visible.
    OverlayDialog* dialog(const QString& name) const {
        const auto dialogs = m_window->findChildren<OverlayDialog*>(name);
        for (OverlayDialog* open : dialogs)
            if (open->isVisible())
                return open;
        return nullptr;
    }
    // Finds hidden widgets of the open dialog too, so a caller that cares about visibility checks
    // it itself. Null when the dialog is closed or the widget is of another type.
    template <typename W> W* in(const QString& dialogName, const QString& name) const {
        OverlayDialog* open = dialog(dialogName);
        return open ? open->findChild<W*>(name) : nullptr;
    }
    QLineEdit* field(const QString& name) const { return in<QLineEdit>(u"authDialog"_s, name); }
    QLabel* line(const QString& name) const { return in<QLabel>(u"authDialog"_s, name); }
    QString title() const { return line(u"authTitle"_s)->text(); }
    // A hidden line and an empty one both give an empty string, so a text left in a hidden label
    // doesn't count as shown.
    QString shownLine(const QString& name) const {
        QLabel* label = line(name);
        return label && label->isVisible() ? label->text() : QString();
    }
    void click(const QString& name) const {
        auto* button = in<QAbstractButton>(u"authDialog"_s, name);
        // A failed QVERIFY marks the test as failed but returns only from this helper; the calling
        // test goes on with its next line.
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Submits and waits until the dialog is no longer busy.
    void submit() const {
        auto* button = in<QPushButton>(u"authDialog"_s, u"submitButton"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // The dialog is looked up first: once it has closed, the button may be gone with it and
        // must not be touched.
        QVERIFY(awaitTrue([&] { return !dialog(u"authDialog"_s) || button->isEnabled(); }));
    }
    void openSignIn() {
        QTest::mouseClick(m_button, Qt::LeftButton, {}, m_button->rect().center());
        // Nothing is awaited here, so the dialog has to be visible as soon as the click returns.
        QVERIFY(dialog(u"authDialog"_s));
    }
    static ScriptedResponse ok() {
        return FakeAccountService::jsonAnswer({{"status", "success"}, {"data", {}}});
    }

    // Sync turned on from another machine with this passphrase.
    void turnSyncOnElsewhere(const QString& passphrase) {
        // This machine lives only until the helper returns; what remains is the sync setup on the
        // service. Call it before m_machine signs in, so that the sign-in finds sync already set
        // up and ends up locked.
        AccountMachine other;
        other.signIn(*m_service);
        QVERIFY(awaitTrue([&] { return other.sync->status() == SyncStatus::needsSetup; }));
        QVERIFY(awaitFuture(other.sync->setup(passphrase)));
        // The other machine was created later, so the test's own one is made the active one again
        // before the test goes on.
        m_machine->activate();
    }

    QString syncText(const QString& name) const {
        auto* label = in<QLabel>(u"syncDialog"_s, name);
        return label && label->isVisible() ? label->text() : QString();
    }
    void syncSubmit() const {
        auto* button = in<QPushButton>(u"syncDialog"_s, u"submitButton"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(awaitTrue([&] { return !dialog(u"syncDialog"_s) || button->isEnabled(); }));
    }

private slots:
    // Once is enough for all tests; the avatar check below compares with this theme's primary
    // colour.
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void init() {
        m_service = std::make_unique<FakeAccountService>();
        m_machine = std::make_unique<AccountMachine>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
        m_button = new AccountButton(*m_machine->auth, *m_machine->sync, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        // Users go before what they use: the button and dialogs refer to the machine's auth and
        // sync objects, and the machine talks to the service.
        m_window.reset();
        m_machine.reset();
        m_service.reset();
    }

    void emailSignInShowsTheUserAndAsksToTurnSyncOn() {
        QCOMPARE(m_button->toolTip(), u"Account"_s);
        openSignIn();
        QCOMPARE(title(), u"Sign in"_s);
        // Both fields are still empty; the dialog refuses by itself, and the service must see no
        // call.
        submit();
        QCOMPARE(shownLine(u"errorLine"_s), u"Enter your email and password."_s);
        QVERIFY(m_service->callsTo(u"app_login"_s).isEmpty());

        // The blanks tell trimming apart: the address must arrive without them, while the password
        // must keep its leading one.
        m_service->password = u" secret pass"_s;
        field(u"emailField"_s)->setText(u"  ada@example.com "_s);
        field(u"passwordField"_s)->setText(u" secret pass"_s);
        QCOMPARE(field(u"passwordField"_s)->echoMode(), QLineEdit::Password);
        submit();
        // submit() waits only for the sign-in dialog; the sync dialog may open later, so it needs
        // a wait of its own.
        QVERIFY(awaitTrue([&] { return dialog(u"syncDialog"_s) != nullptr; }));
        QVERIFY(!dialog(u"authDialog"_s));
        QCOMPARE(sentField(*m_service, u"app_login"_s, "email"), u"ada@example.com"_s);
        QCOMPARE(sentField(*m_service, u"app_login"_s, "password"), u" secret pass"_s);
        QCOMPARE(m_button->toolTip(), u"ada@example.com"_s);
        QCOMPARE(m_button->findChild<UserAvatar*>()->grab().toImage().pixelColor(11, 3),
                 currentAppTheme().scheme.primary);

        // Turning sync on: the passphrase is checked first, then the recovery code is shown once.
        QCOMPARE(in<QLabel>(u"syncDialog"_s, u"syncTitle"_s)->text(), u"Turn on sync"_s);
        auto* passphrase = in<QLineEdit>(u"syncDialog"_s, u"passphraseField"_s);
        auto* repeat = in<QLineEdit>(u"syncDialog"_s, u"repeatField"_s);
        // Seven characters, one too few. Both fields are equal, so only the length rule can
        // produce the error.
        passphrase->setText(u"1234567"_s);
        repeat->setText(u"1234567"_s);
        syncSubmit();
        QCOMPARE(syncText(u"errorLine"_s), u"The passphrase must be at least 8 characters."_s);
        // Eight blanks satisfy the length rule, which shows that they are counted untrimmed, and
        // now differ from the seven digits still in the second field.
        passphrase->setText(u"        "_s);
        syncSubmit();
        QCOMPARE(syncText(u"errorLine"_s), u"The passphrases don't match."_s);
        // Equal blanks are accepted: a new passphrase is neither trimmed nor refused for being
        // blank.
        repeat->setText(u"        "_s);
        syncSubmit();
        const QString code = syncText(u"recoveryCode"_s);
        QVERIFY(!code.isEmpty());
        QVERIFY(m_service->keyRecord.has_value());
        QCOMPARE(in<QLabel>(u"syncDialog"_s, u"syncTitle"_s)->text(), u"Turn on sync"_s);
        // Without a close button the confirmation below is the visible way out, so the code isn't
        // dismissed by a stray click.
        QVERIFY(!in<QToolButton>(u"syncDialog"_s, u"closeButton"_s)->isVisible());
        // Both states are right: the first sync may still be running when the button is enabled
        // again.
        QVERIFY(m_machine->sync->status() == SyncStatus::ready ||
                m_machine->sync->status() == SyncStatus::syncing);
        // Return, also from the selectable code, confirms that the code was saved.
        QVERIFY(in<QPushButton>(u"syncDialog"_s, u"submitButton"_s)->hasFocus());
        // The label itself gets the key here, not the focused button, so the dialog has to handle
        // Return for it.
        auto* codeText = in<QLabel>(u"syncDialog"_s, u"recoveryCode"_s);
        codeText->setFocus();
        QTest::keyClick(codeText, Qt::Key_Return);
        QVERIFY(!dialog(u"syncDialog"_s));
    }

    void signUpConfirmsTheEmailWithACode() {
        // An override fixes the answer of one endpoint; the sign-up and verification calls get the
        // fake service's own answers.
        m_service->overrides.insert(u"app_resend_email_code"_s, ok());
        openSignIn();
        click(u"switchLink"_s);
        QCOMPARE(title(), u"Sign up"_s);
        field(u"emailField"_s)->setText(u" new@example.com"_s);
        field(u"passwordField"_s)->setText(u"long enough"_s);
        // Address and password are filled in, so the missing consent alone stops this attempt,
        // before anything is sent.
        submit();
        QCOMPARE(shownLine(u"errorLine"_s),
                 u"To create an account, accept the privacy policy and terms of service, then try again."_s);
        QVERIFY(m_service->callsTo(u"app_login"_s).isEmpty());

        in<QCheckBox>(u"authDialog"_s, u"termsBox"_s)->setChecked(true);
        submit();
        QCOMPARE(title(), u"Confirm your email"_s);
        QCOMPARE(shownLine(u"infoLine"_s), u"Code sent."_s);
        QCOMPARE(shownLine(u"note"_s), u"We sent a 6-digit code to new@example.com. Enter it below."_s);
        // Sign-up shares its endpoint with sign-in; the mode field is what tells the service which
        // one is meant.
        QCOMPARE(sentField(*m_service, u"app_login"_s, "mode"), u"register"_s);

        // Enter with an empty code does nothing.
        QTest::keyClick(field(u"codeField"_s), Qt::Key_Return);
        QVERIFY(m_service->callsTo(u"app_verify_email"_s).isEmpty());
        click(u"resendLink"_s);
        // The field's return to the enabled state is taken as the end of the resend call; typing
        // before that would be lost on a disabled field.
        QVERIFY(awaitTrue([&] { return field(u"codeField"_s)->isEnabled(); }));
        QCOMPARE(m_service->callsTo(u"app_resend_email_code"_s).size(), 1);

        // Seven digits are typed and the last is dropped, so Return submits the six that the
        // service is to receive.
        QTest::keyClicks(field(u"codeField"_s), u"1234567"_s);
        QCOMPARE(field(u"codeField"_s)->text(), u"123456"_s);
        QTest::keyClick(field(u"codeField"_s), Qt::Key_Return);
        QVERIFY(awaitTrue([&] { return m_machine->auth->signedIn(); }));
        // The address comes from the sign-up page, trimmed; the code page doesn't ask for it
        // again.
        QCOMPARE(sentField(*m_service, u"app_verify_email"_s, "email"), u"new@example.com"_s);
        QCOMPARE(sentField(*m_service, u"app_verify_email"_s, "code"), u"123456"_s);
    }

    void unconfirmedEmailMovesToTheCodeAndMailsOne() {
        // This error code is not shown as a failure: the dialog moves to the code page and
        // requests the mail without a click on the resend link.
        m_service->overrides.insert(u"app_login"_s, FakeAccountService::failure(403, "email_not_verified"));
        m_service->overrides.insert(u"app_resend_email_code"_s, ok());
        openSignIn();
        field(u"emailField"_s)->setText(u"ada@example.com "_s);
        field(u"passwordField"_s)->setText(u"pw"_s);
        submit();
        QCOMPARE(title(), u"Confirm your email"_s);
        // The page can change before the resend call reaches the service, so the count is awaited
        // rather than read at once.
        QVERIFY(awaitTrue([&] { return m_service->callsTo(u"app_resend_email_code"_s).size() == 1; }));
        QVERIFY(shownLine(u"errorLine"_s).isEmpty());
        QVERIFY(!m_machine->auth->signedIn());
    }

    void passwordReset() {
        m_service->overrides.insert(u"request_password_reset"_s, ok());
        m_service->overrides.insert(u"confirm_password_reset"_s, ok());
        openSignIn();
        click(u"forgotLink"_s);
        QCOMPARE(title(), u"Reset your password"_s);
        // With an empty address the form has to answer with its own error.
        submit();
        QCOMPARE(shownLine(u"errorLine"_s), u"Invalid email address."_s);
        field(u"emailField"_s)->setText(u"ada@example.com"_s);
        submit();
        QCOMPARE(shownLine(u"infoLine"_s), u"Code sent."_s);
        // The code was sent to this address, so the address stays fixed while the code and the new
        // password are entered.
        QVERIFY(!field(u"emailField"_s)->isEnabled());
        field(u"codeField"_s)->setText(u"654321"_s);
        field(u"passwordField"_s)->setText(u"new password"_s);
        // The same button now sends the second step. Success leads back to the sign-in page and
        // doesn't sign the user in.
        submit();
        QCOMPARE(title(), u"Sign in"_s);
        QCOMPARE(shownLine(u"infoLine"_s), u"Password changed. You can now sign in."_s);
        // The sign-in page uses the field of the same name, so the new password would otherwise
        // stand there already filled in.
        QVERIFY(field(u"passwordField"_s)->text().isEmpty());
        QCOMPARE(sentField(*m_service, u"confirm_password_reset"_s, "code"), u"654321"_s);
    }

    void backFromTheCodeEmptiesCodeAndPassword() {
        m_service->overrides.insert(u"request_password_reset"_s, ok());
        openSignIn();
        click(u"forgotLink"_s);
        field(u"emailField"_s)->setText(u"ada@example.com"_s);
        submit();
        field(u"codeField"_s)->setText(u"111111"_s);
        field(u"passwordField"_s)->setText(u"typed"_s);
        // Leaving the code page drops the secrets but keeps the address, so the user needn't type
        // it again.
        click(u"backButton"_s);
        QCOMPARE(title(), u"Sign in"_s);
        QVERIFY(field(u"passwordField"_s)->text().isEmpty());
        QVERIFY(field(u"codeField"_s)->text().isEmpty());
        QCOMPARE(field(u"emailField"_s)->text(), u"ada@example.com"_s);
    }

    void serviceErrorsAreShown_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << QByteArray("invalid_credentials") << "Incorrect email or password.";
        QTest::newRow("cooldown") << QByteArray("code_cooldown")
                                  << "Too many attempts. Try again in a few minutes.";
        QTest::newRow("inactive") << QByteArray("account_inactive")
                                  << "This account is not active. Contact support.";
        // A code the dialog doesn't know falls back to the general message; the raw code isn't
        // shown.
        QTest::newRow("unknown") << QByteArray("mystery") << "Something went wrong. Please try again.";
    }
    void serviceErrorsAreShown() {
        QFETCH(QByteArray, code);
        QFETCH(QString, message);
        // All rows use status 400, so the message can depend only on the error code in the answer.
        m_service->overrides.insert(u"app_login"_s, FakeAccountService::failure(400, code.toStdString()));
        openSignIn();
        field(u"emailField"_s)->setText(u"ada@example.com"_s);
        field(u"passwordField"_s)->setText(u"pw"_s);
        submit();
        QCOMPARE(shownLine(u"errorLine"_s), message);
        QVERIFY(!m_machine->auth->signedIn());
        QCOMPARE(title(), u"Sign in"_s);
    }

    void unreachableServiceIsANetworkError() {
        // With the server closed the login gets no HTTP answer and hence no error code; the dialog
        // has a message of its own for that case.
        m_service->server().close();
        openSignIn();
        field(u"emailField"_s)->setText(u"ada@example.com"_s);
        field(u"passwordField"_s)->setText(u"pw"_s);
        submit();
        QCOMPARE(shownLine(u"errorLine"_s), u"Can't reach the server. Check your connection."_s);
    }

    // A method that the configuration leaves out is offered disabled, its tooltip naming what is missing;
    // a refused account service address is said in the card and disables every action.
    void signInMethodsFollowTheConfiguration_data() {
        QTest::addColumn<QByteArray>("accountApi");
        QTest::addColumn<QByteArray>("googleClientId");
        QTest::addColumn<QString>("emailMissing");
        QTest::addColumn<QString>("googleMissing");
        QTest::addColumn<QString>("appleMissing");
        QTest::addColumn<bool>("refused");
        // The three missing columns hold the variable that the tooltip must name; an empty one
        // means that the button is enabled.
        const QString api = u"ORVELLA_ACCOUNT_API"_s;
        QTest::newRow("no Google client") << QByteArray() << QByteArray() << QString()
                                          << u"ORVELLA_GOOGLE_CLIENT_ID"_s << QString() << false;
        QTest::newRow("all configured")
            << QByteArray() << QByteArray("client") << QString() << QString() << QString() << false;
        // Here the names only mark the buttons as disabled: with refused set, the tooltip is the
        // general sentence and not the "is not set" one.
        QTest::newRow("service address refused") << QByteArray("http://accounts.example.test")
                                                 << QByteArray("client") << api << api << api << true;
    }
    void signInMethodsFollowTheConfiguration() {
        QFETCH(QByteArray, accountApi);
        QFETCH(QByteArray, googleClientId);
        QFETCH(QString, emailMissing);
        QFETCH(QString, googleMissing);
        QFETCH(QString, appleMissing);
        QFETCH(bool, refused);
        // An empty column leaves the address as init() left it, so those rows run with the
        // fixture's own service.
        if (!accountApi.isEmpty())
            qputenv("ORVELLA_ACCOUNT_API", accountApi);
        // An empty value counts as not configured, which is what the first row relies on. It is
        // set before the dialog opens, because the buttons are checked right after that.
        qputenv("ORVELLA_GOOGLE_CLIENT_ID", googleClientId);
        openSignIn();
        const QString unavailable = u"Accounts are not available in this build or with this setting."_s;
        for (const auto& [name, missing] :
             {std::pair{u"submitButton"_s, emailMissing}, std::pair{u"googleButton"_s, googleMissing},
              std::pair{u"appleButton"_s, appleMissing}}) {
            auto* button = in<QPushButton>(u"authDialog"_s, name);
            QVERIFY2(button->isEnabled() == missing.isEmpty(), qPrintable(name));
            const QString notSet = u"Not available: "_s + missing + u" is not set"_s;
            // Three outcomes: the general sentence when the address is refused, no tooltip for a
            // usable method, otherwise for example "Not available: ORVELLA_GOOGLE_CLIENT_ID is not
            // set".
            QCOMPARE(button->toolTip(), refused ? unavailable : missing.isEmpty() ? QString() : notSet);
        }
        QCOMPARE(shownLine(u"unavailableLine"_s), refused ? unavailable : QString());
        for (const QString& name : {u"forgotLink"_s, u"switchLink"_s})
            QVERIFY2(in<QPushButton>(u"authDialog"_s, name)->isEnabled() == !refused, qPrintable(name));
        qunsetenv("ORVELLA_GOOGLE_CLIENT_ID");
    }

    // The Google button's "G" is its icon, apart from its label, so that a label in a right-to-left
    // language reads as a sentence of its own while the mark stays at the button's left.
    void googleMarkIsAnIconBesideTheLabel_data() {
        QTest::addColumn<QString>("language");
        for (const char* code : {"en", "ar", "fa"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void googleMarkIsAnIconBesideTheLabel() {
        QFETCH(QString, language);
        // Set before the dialog is opened, so its labels are created in this language.
        setCurrentLanguageCode(language);
        openSignIn();
        auto* button = in<QPushButton>(u"authDialog"_s, u"googleButton"_s);
        // Equality with the bare translation rules out a "G" placed in the text itself.
        QCOMPARE(button->text(), t("a.google"));
        QVERIFY(!button->icon().isNull());
        // Direction follows the first strongly directed character, so a Latin "G" in front would
        // make the Arabic and Persian labels read left to right.
        QCOMPARE(button->text().isRightToLeft(), language != u"en"_s);
        setCurrentLanguageCode(u"en"_s);
    }

    // The consent lines wrap inside the card in every language instead of being cut.
    void consentLinesWrapInsideTheCard_data() {
        QTest::addColumn<QString>("language");
        for (const char* code : {"en", "de", "ru", "ja", "fa"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void consentLinesWrapInsideTheCard() {
        QFETCH(QString, language);
        setCurrentLanguageCode(language);
        openSignIn();
        click(u"switchLink"_s);
        for (const QString& name : {u"termsBox"_s, u"marketingBox"_s}) {
            auto* box = in<QCheckBox>(u"authDialog"_s, name);
            QVERIFY(box && box->isVisible());
            // The wrapping text is a label beside the box, as a QCheckBox doesn't wrap its own
            // text; box and label share this parent.
            QWidget* row = box->parentWidget();
            auto* text = row->findChild<QLabel*>();
            QVERIFY(text->wordWrap());
            // heightForWidth() is the height the wrapped text needs at its present width; a
            // smaller label would cut lines off. Retried, as the layout may settle only after some
            // events.
            QTRY_VERIFY(text->height() >= text->heightForWidth(text->width()));
            // The row's position is relative to its own parent, so it is mapped to the card before
            // the two rectangles are compared.
            const QRect inCard(row->mapTo(dialog(u"authDialog"_s)->card(), QPoint()), row->size());
            QVERIFY(dialog(u"authDialog"_s)->card()->rect().contains(inCard));
        }
        setCurrentLanguageCode(u"en"_s);
    }

    // "Complete sign-in in your browser…" only once a browser was opened; a browser that cannot be
    // opened ends in an error line alone.
    void browserWaitLineOnlyOnceTheBrowserOpened() {
        openSignIn();
        // No TestBrowser exists yet, and this attempt has to end in the error line with the
        // waiting line gone.
        click(u"appleButton"_s);
        QVERIFY(awaitTrue([&] { return !shownLine(u"errorLine"_s).isEmpty(); }));
        QCOMPARE(shownLine(u"infoLine"_s), QString());

        TestBrowser browser; // it takes http addresses
        // An http address reaches the TestBrowser's handler. It has no script, so the URL is only
        // recorded and nothing needs to listen on that port.
        qputenv("ORVELLA_APPLE_AUTHORIZE_URL", "http://127.0.0.1:9/auth/authorize");
        click(u"appleButton"_s);
        // The click has already taken the address up, so the variable can go before the browser is
        // awaited and doesn't reach later tests.
        qunsetenv("ORVELLA_APPLE_AUTHORIZE_URL");
        QVERIFY(awaitTrue([&] { return !browser.opened.isEmpty(); }));
        QCOMPARE(shownLine(u"infoLine"_s), u"Complete sign-in in your browser…"_s);
        QCOMPARE(shownLine(u"errorLine"_s), QString());
    }

    void unlockWithAWrongThenTheRightPassphrase() {
        turnSyncOnElsewhere(u"correct horse"_s);
        m_machine->signIn(*m_service);
        QVERIFY(awaitTrue([&] { return m_machine->sync->status() == SyncStatus::locked; }));
        // Signing in through the machine bypasses the sign-in dialog, so the test opens the sync
        // dialog itself.
        showSyncDialog(m_window.get(), *m_machine->sync);
        QCOMPARE(in<QLabel>(u"syncDialog"_s, u"syncTitle"_s)->text(), u"Unlock sync"_s);
        QVERIFY(!in<QLineEdit>(u"syncDialog"_s, u"repeatField"_s)->isVisible());
        auto* passphrase = in<QLineEdit>(u"syncDialog"_s, u"passphraseField"_s);

        // When unlocking, a blank entry is passed over without an error, unlike at setup, where
        // eight blanks made a passphrase.
        passphrase->setText(u"   "_s);
        syncSubmit();
        QVERIFY(syncText(u"errorLine"_s).isEmpty());
        passphrase->setText(u"wrong horse"_s);
        syncSubmit();
        QCOMPARE(syncText(u"errorLine"_s), u"Wrong passphrase or recovery code."_s);
        QVERIFY(dialog(u"syncDialog"_s));

        // The mode switch clears the error, keeps what was typed, says what the field wants and
        // puts it where the passphrase field was.
        const QPoint fieldAt = passphrase->mapTo(dialog(u"syncDialog"_s)->card(), QPoint(0, 0));
        QTest::mouseClick(in<QPushButton>(u"syncDialog"_s, u"switchMode"_s), Qt::LeftButton);
        QVERIFY(syncText(u"errorLine"_s).isEmpty());
        auto* recovery = in<QLineEdit>(u"syncDialog"_s, u"recoveryField"_s);
        QVERIFY(recovery->isVisible());
        QCOMPARE(syncText(u"message"_s), u"Enter your recovery code to download your requests."_s);
        // Lets the layout place the newly shown field before its position is measured.
        QApplication::processEvents();
        QCOMPARE(recovery->mapTo(dialog(u"syncDialog"_s)->card(), QPoint(0, 0)), fieldAt);
        QTest::mouseClick(in<QPushButton>(u"syncDialog"_s, u"switchMode"_s), Qt::LeftButton);
        QCOMPARE(passphrase->text(), u"wrong horse"_s);

        // The dialog stayed open through the failed attempt and both switches, so the earlier
        // field pointer still holds.
        passphrase->setText(u"correct horse"_s);
        syncSubmit();
        QVERIFY(!dialog(u"syncDialog"_s));
        QVERIFY(m_machine->sync->status() == SyncStatus::ready ||
                m_machine->sync->status() == SyncStatus::syncing);
    }

    void emailSignInOfALockedAccountOpensTheUnlockForm() {
        turnSyncOnElsewhere(u"correct horse"_s);
        openSignIn();
        field(u"emailField"_s)->setText(u"ada@example.com"_s);
        // The fake service's current password, so that the sign-in itself succeeds and only sync
        // remains locked.
        field(u"passwordField"_s)->setText(m_service->password);
        submit();
        // The dialog opens by itself after the sign-in. Its title depends on the sync state:
        // "Unlock sync" here, "Turn on sync" for an account that has none yet.
        QVERIFY(awaitTrue([&] { return dialog(u"syncDialog"_s) != nullptr; }));
        QCOMPARE(in<QLabel>(u"syncDialog"_s, u"syncTitle"_s)->text(), u"Unlock sync"_s);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file;
// without it the class's meta-object code would be missing at link time.
QTEST_MAIN(TestAccountDialogs)
#include "tst_account_dialogs.moc"
