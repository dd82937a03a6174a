/*
 * Shows one card that covers signing in, registering, confirming an emailed code, resetting a
 * password, and signing in through Google or Apple. All widgets are built once, and a mode value,
 * a busy flag and two optional message lines decide what is seen, so a change to that state takes
 * effect at the next render. A click goes through a handler that checks the input and passes an
 * account service call to a shared runner, which locks the card, waits for the answer, and then
 * shows an error or moves on. A sign-in that yields a session stores it, polls the sync state for
 * a limited time, closes the card and may open the sync dialog.
 */
#include "ui/account/auth_dialog.h"

#include "i18n/i18n.h"
#include "services/account/apple_sign_in.h"
#include "services/account/auth_api.h"
#include "services/account/google_sign_in.h"
#include "services/account/sign_in_config.h"
#include "services/http/when_finished.h"
#include "state/auth_state.h"
#include "state/sync_state.h"
#include "ui/account/sync_dialog.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/busy_button.h"
#include "ui/controls/wrapping_check_box.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/dialog_fields.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace orvella {

namespace {

// The card is laid out for 380 pixels with 24 on either side, which leaves 332 for the content.
constexpr int contentWidth = 380 - 2 * 24;
// The first look happens at once and the 150th gives up, so there are at most 149 waits of 100 ms,
// about 14.9 seconds, before the card closes without a known sync state.
constexpr int statusLooks = 150;
constexpr int statusLookMs = 100;

// Login and registration are the two entry modes and the ones that show the social buttons.
// Registration leads to verify, and so does a login whose address is unconfirmed. A reset runs
// from resetRequest to resetConfirm and then back to login.
enum class Mode { login, registration, verify, resetRequest, resetConfirm };

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, because rethrowing a null exception_ptr is undefined; run calls this only when
// there is an error.
QString failureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthException& failure) {
        return authErrorText(failure);
    } catch (const GoogleSignInException&) {
        return t("a.err_google");
    } catch (const AppleSignInException&) {
        return t("a.err_apple");
    } catch (...) {
        return t("a.err_generic");
    }
}

// The code of an AuthException, else empty.
QString authCode(std::exception_ptr error) {
    // Other exception types also give an empty code, so an empty result does not prove that the
    // call succeeded. The pointer must not be null here either.
    try {
        std::rethrow_exception(error);
    } catch (const AuthException& failure) {
        return failure.code();
    } catch (...) {
        return {};
    }
}

// The button shows only an icon, so the tooltip text doubles as the accessible name for screen
// readers.
QToolButton* titleButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(themedIcon(icon, ThemeColor::onSurface));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("kind", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Google's bold white "G" as an icon: beside the label, not in it, so that a label in a right-to-left
// script reads in its own direction and the mark stays at the button's left.
QIcon googleMark() {
    // The pixmap is allocated in device pixels but painted in logical ones: at a ratio of 2 it
    // holds 32 by 32 pixels, while the drawing below still uses a 16 by 16 rectangle. The ratio
    // has to be set before the painter starts, or the letter would fill only a quarter of the
    // area.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap mark(QSize(16, 16) * ratio);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    painter.setFont(sizedFont(15, 700));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("G"));
    return QIcon(mark);
}

// The corner radius of 20 is half the fixed height of 40, which gives fully round ends; change the
// two together. The disabled look is the same fill at half opacity, needed because this style
// sheet sets the background itself.
QPushButton* socialButton(const QString& text, const QColor& fill, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                         "border-radius: 20px; font-weight: 600; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(cssColor(fill), cssColor(withOpacity(fill, 0.5))));
    return button;
}

// The logic behind the card. It is a child object of the overlay dialog and is destroyed with it,
// so callbacks that can arrive later use this object as their context.
class AuthDialog : public QObject {
public:
    AuthDialog(OverlayDialog* dialog, AuthController& auth, SyncController& sync)
        : QObject(dialog), m_dialog(dialog), m_auth(auth), m_sync(sync) {
        // The widgets must exist before the first render, which dereferences them without
        // checking.
        build();
        render();
    }

    // Lets the opener give the first focus to the address, which is visible in the initial login
    // mode.
    QLineEdit* emailField() const { return m_email; }

private:
    // Creates the widgets for all modes in one column, top to bottom in the order they appear.
    // Texts and visibility that depend on the mode are left to render, which runs right after.
    void build() {
        QWidget* card = m_dialog->card();
        auto* content = new QWidget(card);
        content->setFixedWidth(contentWidth);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_dialog->body()->addWidget(content);

        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(4);
        m_back = titleButton(QStringLiteral("arrow_back"), t("a.back"), content);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_title = new QLabel(content);
        m_title->setObjectName(QStringLiteral("authTitle"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(sizedFont(22));
        auto* close = titleButton(QStringLiteral("close"), t("c.close"), content);
        close->setObjectName(QStringLiteral("closeButton"));
        titleRow->addWidget(m_back);
        titleRow->addWidget(m_title, 1);
        titleRow->addWidget(close);
        column->addLayout(titleRow);
        column->addSpacing(16);

        m_unavailable = messageLine(QStringLiteral("error"), content);
        m_unavailable->setObjectName(QStringLiteral("unavailableLine"));
        m_unavailable->setContentsMargins(0, 0, 0, 8);
        column->addWidget(m_unavailable);
        m_note = messageLine(QStringLiteral("muted"), content);
        m_note->setObjectName(QStringLiteral("note"));
        // The note ends a little above the first field's caption.
        m_note->setContentsMargins(0, 0, 0, 8);
        column->addWidget(m_note);

        m_email = addField(column, content, QStringLiteral("emailField"), t("a.email"), m_emailCaption);
        m_code = addField(column, content, QStringLiteral("codeField"), t("a.code"), m_codeCaption);
        // At most six characters fit. The digits hint steers on-screen keyboards but does not
        // reject letters from a physical one, so the field's text is not guaranteed to be numeric.
        m_code->setMaxLength(6);
        m_code->setInputMethodHints(Qt::ImhDigitsOnly);
        m_password =
            addField(column, content, QStringLiteral("passwordField"), t("a.password"), m_passwordCaption);
        setFieldMasked(m_password, true);
        // The action starts without an icon or a text, since both depend on whether the password
        // is shown; render sets them.
        m_eye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
        connect(m_eye, &QAction::triggered, this, [this] {
            m_passwordShown = !m_passwordShown;
            render();
        });

        m_forgot = linkButton(t("a.forgot"), content);
        m_forgot->setObjectName(QStringLiteral("forgotLink"));
        column->addWidget(m_forgot, 0, Qt::AlignRight);
        m_terms = new WrappingCheckBox(t("a.accept_terms"), content);
        m_terms->box()->setObjectName(QStringLiteral("termsBox"));
        m_marketing = new WrappingCheckBox(t("a.accept_marketing"), content);
        m_marketing->box()->setObjectName(QStringLiteral("marketingBox"));
        column->addWidget(m_terms);
        column->addSpacing(4);
        column->addWidget(m_marketing);

        m_error = messageLine(QStringLiteral("error"), content);
        m_error->setObjectName(QStringLiteral("errorLine"));
        m_info = messageLine(QStringLiteral("muted"), content);
        m_info->setObjectName(QStringLiteral("infoLine"));
        column->addSpacing(8);
        column->addWidget(m_error);
        column->addWidget(m_info);
        column->addSpacing(8);

        m_submit = new QPushButton(content);
        m_submit->setObjectName(QStringLiteral("submitButton"));
        m_submit->setProperty("kind", QStringLiteral("filled"));
        m_submit->setFixedHeight(40);
        column->addWidget(m_submit);
        m_resend = linkButton(t("a.resend"), content);
        m_resend->setObjectName(QStringLiteral("resendLink"));
        column->addWidget(m_resend, 0, Qt::AlignHCenter);

        m_social = new QWidget(content);
        auto* social = new QVBoxLayout(m_social);
        social->setContentsMargins(0, 16, 0, 0);
        social->setSpacing(10);
        auto* orRow = new QHBoxLayout;
        orRow->addWidget(dividerLine(m_social), 1);
        auto* orText = new QLabel(t("a.or"), m_social);
        orText->setProperty("role", QStringLiteral("muted"));
        orRow->addWidget(orText);
        orRow->addWidget(dividerLine(m_social), 1);
        social->addLayout(orRow);
        m_google = socialButton(t("a.google"), googleFill, m_social);
        m_google->setIcon(googleMark());
        m_google->setIconSize(QSize(16, 16));
        m_google->setObjectName(QStringLiteral("googleButton"));
        m_apple = socialButton(t("a.apple"), QColor(Qt::black), m_social);
        m_apple->setObjectName(QStringLiteral("appleButton"));
        social->addWidget(m_google);
        social->addWidget(m_apple);
        auto* switchRow = new QHBoxLayout;
        switchRow->addStretch(1);
        m_switchText = new QLabel(m_social);
        m_switchText->setTextFormat(Qt::PlainText);
        m_switch = linkButton(QString(), m_social);
        m_switch->setObjectName(QStringLiteral("switchLink"));
        switchRow->addWidget(m_switchText);
        switchRow->addWidget(m_switch);
        switchRow->addStretch(1);
        social->addLayout(switchRow);
        column->addWidget(m_social);

        connect(close, &QToolButton::clicked, m_dialog, &OverlayDialog::cancel);
        // Back leads to login from each of the three modes that show it, so leaving resetConfirm
        // skips resetRequest and drops the typed code and password.
        connect(m_back, &QToolButton::clicked, this, guarded([this] { go(Mode::login); }));
        connect(m_forgot, &QPushButton::clicked, this, guarded([this] { go(Mode::resetRequest); }));
        connect(m_switch, &QPushButton::clicked, this,
                guarded([this] { go(m_mode == Mode::login ? Mode::registration : Mode::login); }));
        connect(m_submit, &QPushButton::clicked, this, guarded([this] { submit(); }));
        // Return in any of the three fields does the same as the submit button. This path does not
        // pass through the button's enabled state, so submit has to check for itself whether it
        // may run.
        for (QLineEdit* field : {m_email, m_code, m_password})
            connect(field, &QLineEdit::returnPressed, this, guarded([this] { submit(); }));
        connect(m_resend, &QPushButton::clicked, this, guarded([this] { resend(); }));
        connect(m_google, &QPushButton::clicked, this, guarded([this] { google(); }));
        connect(m_apple, &QPushButton::clicked, this, guarded([this] { apple(); }));
    }

    static QFrame* dividerLine(QWidget* parent) {
        auto* line = new QFrame(parent);
        line->setProperty("role", QStringLiteral("divider"));
        line->setFixedHeight(1);
        return line;
    }

    // Adds a caption and its field to the column. The caption comes back through the reference
    // parameter because render has to show and hide it together with the field, and changes the
    // password's caption by mode.
    static QLineEdit* addField(QVBoxLayout* column, QWidget* parent, const QString& name,
                               const QString& label, QLabel*& caption) {
        caption = fieldCaption(label, parent);
        column->addWidget(caption);
        column->addSpacing(4);
        auto* field = new QLineEdit(parent);
        field->setObjectName(name);
        field->setAccessibleName(label);
        column->addWidget(field);
        column->addSpacing(12);
        return field;
    }

    // Spaces around the address are dropped wherever it is read, so a pasted " a@b " is sent and
    // displayed as "a@b". The field itself keeps what was typed.
    QString emailValue() const { return m_email->text().trimmed(); }

    // Both steps of a reset share one title; the submit label tells them apart.
    QString title() const {
        switch (m_mode) {
        case Mode::login:
            return t("a.login");
        case Mode::registration:
            return t("a.register");
        case Mode::verify:
            return t("a.verify_title");
        case Mode::resetRequest:
        case Mode::resetConfirm:
            return t("a.reset_title");
        }
        return {};
    }

    QString submitLabel() const {
        switch (m_mode) {
        case Mode::login:
            return t("a.login");
        case Mode::registration:
            return t("a.register");
        case Mode::resetRequest:
            return t("a.reset_send");
        case Mode::verify:
        case Mode::resetConfirm:
            return t("a.confirm");
        }
        return {};
    }

    // No value hides the line, while a present but empty string would leave an empty line visible.
    // Callers therefore pass nullopt, not an empty text, to say there is nothing to show.
    static void showLine(QLabel* line, const std::optional<QString>& text) {
        line->setText(text.value_or(QString()));
        line->setVisible(text.has_value());
    }

    // Derives the whole look of the card from the mode, the busy flag, the password visibility and
    // the two message texts. It can be called at any time and keeps no state of its own, so code
    // that changes one of those values must call it afterwards.
    void render() {
        const bool social = m_mode == Mode::login || m_mode == Mode::registration;
        // Every action of this card talks to the account service: without a usable address none can.
        const bool usable = AuthApi::baseAddressUsable();
        // Used for the controls that start or lead to a service call. The back button and the
        // input fields look at the busy flag alone, so they still respond when the service address
        // is unusable.
        const bool idle = !m_busy && usable;
        m_title->setText(title());
        m_back->setVisible(!social);
        m_back->setEnabled(!m_busy);
        showLine(m_unavailable, usable ? std::nullopt : std::optional(t("a.accounts_unavailable")));

        std::optional<QString> note;
        // Only these two modes need an explanation. The verify text names the address because the
        // email field is hidden there.
        if (m_mode == Mode::verify)
            note = t("a.verify_msg", {{QStringLiteral("email"), emailValue()}});
        else if (m_mode == Mode::resetRequest)
            note = t("a.reset_msg");
        showLine(m_note, note);

        // Hiding the field in verify mode does not clear it: the address is still read from it for
        // the confirming call and for sending the code again.
        const bool withEmail = m_mode != Mode::verify;
        m_emailCaption->setVisible(withEmail);
        m_email->setVisible(withEmail);
        // In resetConfirm the address stays visible but locked, because the code was requested for
        // exactly that address and the confirming call sends both.
        m_email->setEnabled(!m_busy && m_mode != Mode::resetConfirm);
        const bool withCode = m_mode == Mode::verify || m_mode == Mode::resetConfirm;
        m_codeCaption->setVisible(withCode);
        m_code->setVisible(withCode);
        m_code->setEnabled(!m_busy);
        const bool withPassword = social || m_mode == Mode::resetConfirm;
        m_passwordCaption->setText(m_mode == Mode::resetConfirm ? t("a.new_password") : t("a.password"));
        m_passwordCaption->setVisible(withPassword);
        m_password->setVisible(withPassword);
        m_password->setEnabled(!m_busy);
        setFieldMasked(m_password, !m_passwordShown);
        // The icon shows what a click will do, not the current state: the crossed-out eye appears
        // while the password is readable.
        m_eye->setIcon(
            themedIcon(m_passwordShown ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                       ThemeColor::muted));
        m_eye->setText(t(m_passwordShown ? "a.hide_password" : "a.show_password"));

        m_forgot->setVisible(m_mode == Mode::login);
        m_forgot->setEnabled(idle);
        m_terms->setVisible(m_mode == Mode::registration);
        m_marketing->setVisible(m_mode == Mode::registration);
        m_terms->setEnabled(idle);
        m_marketing->setEnabled(idle);

        showLine(m_error, m_errorText);
        showLine(m_info, m_infoText);
        // The order matters: offerMethod comes after setButtonBusy and has the last word on
        // whether the button is enabled, taking both the busy flag and the configuration into
        // account.
        setButtonBusy(m_submit, m_busy, submitLabel());
        offerMethod(m_submit, SignInMethod::email);
        m_resend->setVisible(m_mode == Mode::verify);
        m_resend->setEnabled(idle);

        m_social->setVisible(social);
        offerMethod(m_google, SignInMethod::google);
        offerMethod(m_apple, SignInMethod::apple);
        m_switchText->setText(m_mode == Mode::login ? t("a.no_account") : t("a.have_account"));
        m_switch->setText(m_mode == Mode::login ? t("a.register") : t("a.login"));
        m_switch->setEnabled(idle);
    }

    // A method the configuration does not allow is disabled; the card already says when the account
    // service itself is refused, else the tooltip names what is missing.
    void offerMethod(QPushButton* button, SignInMethod method) {
        // An empty answer means that nothing is missing. Otherwise it is the name that the tooltip
        // shows, unless the service address is unusable, in which case that more basic reason
        // takes its place.
        const QString missing = missingSignInSetting(method);
        button->setEnabled(!m_busy && missing.isEmpty());
        if (!AuthApi::baseAddressUsable())
            button->setToolTip(t("a.accounts_unavailable"));
        else
            button->setToolTip(
                missing.isEmpty() ? QString() : t("a.not_configured", {{QStringLiteral("name"), missing}}));
    }

    // Switches the card to another mode and replaces both messages, so a text from the previous
    // step does not linger unless it is passed in. The address survives, which lets a user type it
    // once and carry it from login to registration or a reset. A code belongs to one step only and
    // is always cleared.
    void go(Mode mode, std::optional<QString> error = std::nullopt,
            std::optional<QString> info = std::nullopt) {
        m_mode = mode;
        m_errorText = std::move(error);
        m_infoText = std::move(info);
        m_code->clear();
        if (mode != Mode::resetConfirm)
            m_password->clear();
        render();
        // Focus is set after render, since a field that is still hidden or disabled from the
        // previous mode could not take it. The two modes with a code start there, the others at
        // the address.
        QLineEdit* focus = mode == Mode::verify ? m_code : mode == Mode::resetConfirm ? m_code : m_email;
        focus->setFocus();
    }

    void setError(const QString& text) {
        m_errorText = text;
        render();
    }

    // Runs one call with the busy flag and the error line. An AuthException whose code is `tolerated`
    // counts as success without a value; `done` gets the value, or none for that case.
    template <typename T>
    void run(std::function<QFuture<T>()> action, std::function<void(std::optional<T>)> done,
             std::optional<QString> waitInfo = std::nullopt, const QString& tolerated = QString()) {
        // Set before the action starts, so the first render already locks the card. Each path out
        // of this call clears it again through the finished handler.
        m_busy = true;
        m_errorText.reset();
        m_infoText.reset();
        render();
        // The handler owns copies of the continuation and of the tolerated code, because it
        // normally runs after this function has returned.
        const auto finished = [this, done = std::move(done), tolerated](std::optional<T> value,
                                                                        std::exception_ptr error) {
            // The check for an empty tolerated code is essential: authCode returns an empty string
            // for foreign exceptions, which would otherwise equal the default and pass as success.
            // With "email_not_verified" tolerated, an error with that code falls through to done
            // without a value, while "network" ends here with a message.
            if (error && (tolerated.isEmpty() || authCode(error) != tolerated)) {
                m_errorText = failureMessage(error);
                m_busy = false;
                render();
                return;
            }
            // Busy ends before the continuation runs, because continuations may start another run,
            // as Google and Apple sign-in do for their second call. Clearing it afterwards would
            // unlock the card during that new call.
            m_busy = false;
            render();
            runGuarded([&] { done(std::move(value)); });
        };
        QFuture<T> future;
        try {
            // An action may throw before it returns a future. Sending that through the same
            // handler gives it the same message and keeps the card from staying locked.
            future = action();
        } catch (...) {
            finished(std::nullopt, std::current_exception());
            return;
        }
        // A browser sign-in that could not open the browser has already failed: no wait line then.
        if (waitInfo && !future.isFinished()) {
            m_infoText = std::move(waitInfo);
            render();
        }
        whenFinished(future, this, finished);
    }

    // Checks the input of the current mode and starts the matching call. The fields are read up
    // front, because the call and its continuation work on copies, while the fields are cleared
    // when the mode changes.
    void submit() {
        if (m_busy || !AuthApi::baseAddressUsable())
            return;
        const QString email = emailValue();
        // Unlike the address and the code, the password is passed on exactly as typed, since
        // spaces can be part of it.
        const QString password = m_password->text();
        const QString code = m_code->text().trimmed();
        switch (m_mode) {
        case Mode::login:
            if (email.isEmpty() || password.isEmpty())
                return setError(t("a.err_fields"));
            run<AuthSession>([=] { return AuthApi::login(email, password); },
                             [this, email](std::optional<AuthSession> session) {
                                 // A missing session means only one thing here: the service
                                 // answered with the tolerated "email_not_verified". Other errors
                                 // have already been shown on the login card.
                                 if (session)
                                     return finish(*session);
                                 // The address is not confirmed yet: mail a fresh code.
                                 go(Mode::verify);
                                 // Started after the switch, so a failure appears on the verify
                                 // card. The address is the copy taken at login, and nothing more
                                 // has to happen on success.
                                 run<AuthApi::Json>([=] { return AuthApi::resendCode(email); }, [](auto) {});
                             },
                             std::nullopt, QStringLiteral("email_not_verified"));
            return;
        case Mode::registration:
            if (email.isEmpty() || password.isEmpty())
                return setError(t("a.err_fields"));
            // Accepting the terms is required, while the marketing consent is optional and is sent
            // along as a plain yes or no.
            if (!m_terms->box()->isChecked())
                return setError(t("a.err_consents"));
            run<AuthApi::Json>(
                [=, marketing = m_marketing->box()->isChecked()] {
                    // Registering gives no session yet. The account service answers, the card
                    // moves to verify, and only the confirmed code yields the session for finish.
                    return AuthApi::registerAccount(email, password, marketing);
                },
                [this](auto) { go(Mode::verify, std::nullopt, t("a.code_sent")); });
            return;
        case Mode::verify:
            if (code.isEmpty())
                return;
            // No code is tolerated in this call, so an error never reaches the continuation and
            // the session can be dereferenced there.
            run<AuthSession>([=] { return AuthApi::verifyEmail(email, code); },
                             [this](std::optional<AuthSession> session) { finish(*session); });
            return;
        case Mode::resetRequest:
            if (email.isEmpty())
                return setError(t("a.err_email"));
            run<AuthApi::Json>([=] { return AuthApi::requestPasswordReset(email); },
                               [this](auto) { go(Mode::resetConfirm, std::nullopt, t("a.code_sent")); });
            return;
        case Mode::resetConfirm:
            if (code.isEmpty() || password.isEmpty())
                return setError(t("a.err_fields"));
            run<AuthApi::Json>([=] { return AuthApi::confirmPasswordReset(email, code, password); },
                               [this](auto) { go(Mode::login, std::nullopt, t("a.reset_done")); });
            return;
        }
    }

    void resend() {
        if (m_busy)
            return;
        const QString email = emailValue();
        run<AuthApi::Json>([=] { return AuthApi::resendCode(email); },
                           [this](auto) {
                               // Set only once the call has succeeded, because run clears both
                               // messages when it starts.
                               m_infoText = t("a.code_sent");
                               render();
                           });
    }

    // Works in two calls: the browser sign-in yields an identity token and a nonce, and the
    // account service exchanges them for a session. The second call starts inside the first one's
    // continuation and passes the wait text again, since each run clears the info line.
    void google() {
        if (m_busy)
            return;
        const QString wait = t("a.google_wait");
        run<GoogleSignInResult>(
            [] { return googleSignIn(); },
            [this, wait](std::optional<GoogleSignInResult> id) {
                run<AuthSession>([id = *id] { return AuthApi::googleLogin(id.identityToken, id.nonce); },
                                 [this](std::optional<AuthSession> session) {
                                     // The service can refuse an account whose consents are
                                     // missing. That code is tolerated so that the card can move
                                     // to registration, where the consent boxes are, with the
                                     // reason on the error line.
                                     if (session)
                                         return finish(*session, true);
                                     go(Mode::registration, t("a.err_consents"));
                                 },
                                 wait, QStringLiteral("consents_required"));
            },
            wait);
    }

    // Follows the same two steps as google, but also forwards the first and last name from the
    // sign-in result. No error code is tolerated, so a refusal stays on the current card as a
    // message.
    void apple() {
        if (m_busy)
            return;
        const QString wait = t("a.google_wait");
        run<AppleSignInResult>(
            [] { return appleSignIn(); },
            [this, wait](std::optional<AppleSignInResult> id) {
                run<AuthSession>(
                    [id = *id] {
                        return AuthApi::appleLogin(id.identityToken, id.nonce, id.firstName, id.lastName);
                    },
                    [this](std::optional<AuthSession> session) { finish(*session, true); }, wait);
            },
            wait);
    }

    // Hands the session to the account controller, waits for the sync controller to know the account's
    // sync state, closes, and asks for the passphrase or a new one when sync needs it.
    void finish(const AuthSession& session, bool social = false) {
        // The run that delivered the session has already cleared the flag. Setting it again keeps
        // the card locked while the sync state is awaited.
        m_busy = true;
        m_errorText.reset();
        m_infoText.reset();
        render();
        try {
            // If the controller throws, the card stays open and usable with a general error, and
            // the wait for sync never starts.
            m_auth.setSession(session);
        } catch (const std::exception&) {
            m_busy = false;
            m_errorText = t("a.err_generic");
            render();
            return;
        }
        m_socialSignIn = social;
        m_looks = 0;
        lookAtSync();
    }

    // One look at the sync state. It either schedules the next look or closes the card, so the
    // interface stays responsive during the wait.
    void lookAtSync() {
        const SyncStatus status = m_sync.status();
        const bool known = status != SyncStatus::signedOut && status != SyncStatus::checking;
        if (!known && ++m_looks < statusLooks) {
            // Passing this object as the timer's context drops a pending look if the dialog is
            // destroyed meanwhile; the close button stays usable during the wait.
            QTimer::singleShot(statusLookMs, this, [this] { lookAtSync(); });
            return;
        }
        // Fetched before the dialog closes, as the sync dialog needs a parent that remains. The
        // QPointer turns null if that widget is destroyed during closing.
        QPointer<QWidget> host = m_dialog->parentWidget();
        SyncController& sync = m_sync;
        m_dialog->finish();
        // A locked sync asks for its passphrase after any sign-in, but a sync without setup
        // prompts only after an email sign-in. If the looks ran out while the state was still
        // signedOut or checking, no dialog follows.
        const bool needsDialog =
            status == SyncStatus::locked || (status == SyncStatus::needsSetup && !m_socialSignIn);
        if (needsDialog && host)
            showSyncDialog(host, sync);
    }

    OverlayDialog* m_dialog;
    // Held by reference, so both controllers must outlive the dialog.
    AuthController& m_auth;
    SyncController& m_sync;

    Mode m_mode = Mode::login;
    bool m_busy = false;
    bool m_passwordShown = false;
    bool m_socialSignIn = false;
    int m_looks = 0;
    // No value means that the line is hidden. Both are reset when a call starts and replaced on a
    // mode change.
    std::optional<QString> m_errorText;
    std::optional<QString> m_infoText;

    // These widgets belong to their Qt parents inside the card and are never deleted here. build
    // assigns them all before anything else uses them.
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_unavailable = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_emailCaption = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_codeCaption = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_passwordCaption = nullptr;
    QLineEdit* m_password = nullptr;
    QAction* m_eye = nullptr;
    QPushButton* m_forgot = nullptr;
    WrappingCheckBox* m_terms = nullptr;
    WrappingCheckBox* m_marketing = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_info = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_resend = nullptr;
    QWidget* m_social = nullptr;
    QPushButton* m_google = nullptr;
    QPushButton* m_apple = nullptr;
    QLabel* m_switchText = nullptr;
    QPushButton* m_switch = nullptr;
};

} // namespace

QString authErrorText(const AuthException& error) {
    // Maps service codes to translation keys, not to finished texts, so the static table stays
    // valid if the language changes. Several codes share a message: "invalid_code" and
    // "code_expired" both give the text for a bad code. An unlisted code falls back to the general
    // error.
    static const QHash<QString, const char*> keys = {
        {QStringLiteral("invalid_credentials"), "a.err_credentials"},
        {QStringLiteral("invalid_email"), "a.err_email"},
        {QStringLiteral("password_missing"), "a.err_fields"},
        {QStringLiteral("password_too_short"), "a.err_password_short"},
        {QStringLiteral("password_too_long"), "a.err_password_short"},
        {QStringLiteral("account_conflict"), "a.err_conflict"},
        {QStringLiteral("too_many_attempts"), "a.err_too_many"},
        {QStringLiteral("code_cooldown"), "a.err_too_many"},
        {QStringLiteral("invalid_code"), "a.err_code"},
        {QStringLiteral("code_expired"), "a.err_code"},
        {QStringLiteral("account_banned"), "a.err_banned"},
        {QStringLiteral("account_inactive"), "a.err_banned"},
        {QStringLiteral("consents_required"), "a.err_consents"},
        {QStringLiteral("network"), "a.err_network"},
    };
    return t(keys.value(error.code(), "a.err_generic"));
}

// The logic object is a child of the dialog and needs no separate cleanup. The field and button
// styling gets the card after that object has filled it, and opening comes last, with the focus on
// the address.
OverlayDialog* showAuthDialog(QWidget* context, AuthController& auth, SyncController& sync) {
    auto* dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("authDialog"));
    dialog->setDismissible(false);
    auto* content = new AuthDialog(dialog, auth, sync);
    withVisibleFields(dialog->card());
    withTallButtons(dialog->card());
    dialog->open(content->emailField());
    return dialog;
}

} // namespace orvella
