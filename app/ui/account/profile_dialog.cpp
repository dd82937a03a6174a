/*
 * Shows the signed-in user's account: a header with avatar, name and sign-out, and below it tabs
 * for the editable profile and for sync. Opening it fetches the profile, and until the answer
 * arrives a progress circle stands in for the tabs. Answers to loading and saving go through the
 * same step, which hands the user record to the account controller and refills the fields. Changes
 * in the account or sync controller trigger a render, which derives the visible state from the
 * session and a few flags.
 */
#include "ui/account/profile_dialog.h"

#include "i18n/i18n.h"
#include "models/json_text.h"
#include "services/account/auth_api.h"
#include "services/http/when_finished.h"
#include "state/auth_state.h"
#include "state/sync_state.h"
#include "ui/account/account_button.h"
#include "ui/account/auth_dialog.h"
#include "ui/account/sync_dialog.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/busy_button.h"
#include "ui/controls/progress_circle.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/dialog_fields.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

const QColor warningOrange(0xFFF57C00);

// Reads a value leniently for display: a non-object, a missing key and a null all give an empty
// text. A value that is not a string, such as a number, is shown through compactJsonText instead
// of being dropped or throwing.
QString textAt(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    return found->is_string() ? fromJsonString(found->get<std::string>()) : compactJsonText(*found);
}

// Translates a field name from a service error into the label the user sees on the form. An
// unknown name is returned unchanged, so the message still points at something.
QString fieldLabel(const QString& name) {
    if (name == QLatin1String("first_name"))
        return t("pf.first_name");
    if (name == QLatin1String("last_name"))
        return t("pf.last_name");
    if (name == QLatin1String("phone"))
        return t("pf.phone");
    return name;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

// Shared by the sign-out button and by the confirming button in its dialog, so that both look
// alike.
QString redButtonStyle() {
    return QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 4px; "
                          "padding: 0 16px; font-weight: 600; }")
        .arg(cssColor(signOutFill));
}

// The logic behind the dialog, owned by the overlay dialog as a child object. That ownership also
// ends its connections to the controllers when the dialog goes away.
class ProfileDialog : public QObject {
public:
    ProfileDialog(OverlayDialog* dialog, AuthController& auth, SyncController& sync)
        : QObject(dialog), m_dialog(dialog), m_auth(auth), m_sync(sync) {
        // The order counts: render needs the finished widgets, and load comes last because its
        // answer fills them. The first render shows the progress circle, as the loading flag
        // starts out true.
        build();
        connect(&m_auth, &AuthController::changed, this, guarded([this] { render(); }));
        connect(&m_sync, &SyncController::changed, this, guarded([this] { render(); }));
        render();
        load();
    }

private:
    // Copies the token out of the session, or gives no value when nobody is signed in. It is read
    // afresh for each call, so a session that was replaced while the dialog is open is respected.
    std::optional<QString> token() const {
        return m_auth.session() ? std::optional<QString>(m_auth.session()->token) : std::nullopt;
    }

    // A field takes two grid rows, the caption in the given one and the input below it. The phone
    // field at row 2 therefore uses rows 2 and 3, and the next free row is 4, where the marketing
    // box sits.
    QLineEdit* addField(QGridLayout* grid, int row, int column, const QString& name, const QString& label) {
        grid->addWidget(fieldCaption(label, m_profileTab), row, column);
        auto* field = new QLineEdit(m_profileTab);
        field->setObjectName(name);
        field->setAccessibleName(label);
        grid->addWidget(field, row + 1, column);
        return field;
    }

    void build() {
        m_content = new QWidget(m_dialog->card());
        // A fixed size keeps the dialog from jumping when the progress circle gives way to the
        // tabs or when the tab changes.
        m_content->setFixedSize(588, 520);
        m_dialog->body()->addWidget(m_content);
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        auto* titleRow = new QHBoxLayout;
        auto* title = new QLabel(t("a.account"), m_content);
        title->setFont(sizedFont(22));
        auto* close = new QToolButton(m_content);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::onSurface));
        close->setIconSize(QSize(20, 20));
        close->setToolTip(t("c.close"));
        close->setAutoRaise(true);
        titleRow->addWidget(title, 1);
        titleRow->addWidget(close);
        column->addLayout(titleRow);

        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        m_avatar = new UserAvatar(std::nullopt, 24, m_content);
        header->addWidget(m_avatar);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        m_name = new QLabel(m_content);
        m_name->setObjectName(QStringLiteral("displayName"));
        // Names and addresses are user data, so they are shown as plain text; a label left to
        // detect the format could take such a text for markup.
        m_name->setTextFormat(Qt::PlainText);
        m_name->setFont(sizedFont(16, 600));
        m_email = new QLabel(m_content);
        m_email->setObjectName(QStringLiteral("emailLine"));
        m_email->setTextFormat(Qt::PlainText);
        m_email->setProperty("role", QStringLiteral("muted"));
        names->addWidget(m_name);
        names->addWidget(m_email);
        header->addLayout(names, 1);
        auto* signOut = new QPushButton(t("a.logout"), m_content);
        signOut->setStyleSheet(redButtonStyle());
        signOut->setObjectName(QStringLiteral("signOutButton"));
        header->addWidget(signOut);
        column->addLayout(header);
        column->addWidget(divider(m_content));

        m_body = new QStackedWidget(m_content);
        auto* loading = new QWidget(m_body);
        auto* loadingLayout = new QVBoxLayout(loading);
        loadingLayout->addWidget(new ProgressCircle(24, loading), 0, Qt::AlignCenter);
        m_failed = new QLabel(m_body);
        m_failed->setObjectName(QStringLiteral("loadError"));
        m_failed->setTextFormat(Qt::PlainText);
        m_failed->setWordWrap(true);
        m_failed->setAlignment(Qt::AlignCenter);
        m_failed->setProperty("role", QStringLiteral("error"));

        auto* tabsPage = new QWidget(m_body);
        auto* tabsColumn = new QVBoxLayout(tabsPage);
        tabsColumn->setContentsMargins(0, 0, 0, 0);
        m_tabs = new QTabBar(tabsPage);
        m_tabs->setObjectName(QStringLiteral("profileTabs"));
        m_tabs->setDrawBase(false);
        // The tabs must be added in the same order as the pages below, since the tab index is used
        // directly as the page index. Index 0 is also what render and saveProfile take for the
        // profile tab, and index 1 receives the sync warning icon.
        m_tabs->addTab(t("pf.tab_profile"));
        m_tabs->addTab(t("s.title"));
        tabsColumn->addWidget(m_tabs, 0, Qt::AlignLeft);
        m_pages = new QStackedWidget(tabsPage);
        m_profileTab = new QWidget(m_pages);
        auto* grid = new QGridLayout(m_profileTab);
        grid->setContentsMargins(0, 12, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        m_firstName = addField(grid, 0, 0, QStringLiteral("firstNameField"), t("pf.first_name"));
        m_lastName = addField(grid, 0, 1, QStringLiteral("lastNameField"), t("pf.last_name"));
        m_phone = addField(grid, 2, 0, QStringLiteral("phoneField"), t("pf.phone"));
        m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        m_marketing = new QCheckBox(t("a.accept_marketing"), m_profileTab);
        m_marketing->setObjectName(QStringLiteral("marketingBox"));
        grid->addWidget(m_marketing, 4, 0, 1, 2);
        grid->setRowMinimumHeight(4, 40);
        grid->setRowStretch(5, 1);
        m_pages->addWidget(m_profileTab);
        m_pages->addWidget(new SyncSection(m_sync, m_pages));
        tabsColumn->addWidget(m_pages, 1);
        m_message = messageLine(QStringLiteral("muted"), tabsPage);
        m_message->setObjectName(QStringLiteral("messageLine"));
        tabsColumn->addWidget(m_message);

        // render selects these pages by number: 0 is the progress circle, 1 the load error and 2
        // the tabs. Reordering them means changing the index there.
        m_body->addWidget(loading);
        m_body->addWidget(m_failed);
        m_body->addWidget(tabsPage);
        column->addWidget(m_body, 1);
        column->addWidget(divider(m_content));

        m_save = m_dialog->addActionButton(t("pf.save"));
        withTallButtons(m_dialog->card());

        connect(close, &QToolButton::clicked, m_dialog, &OverlayDialog::cancel);
        connect(signOut, &QPushButton::clicked, this, guarded([this] { logout(); }));
        // Connected only once the widgets used by render exist, because a tab bar also reports a
        // change when its first tab is added. Switching tabs drops the current message, which
        // belongs to the tab being left.
        connect(m_tabs, &QTabBar::currentChanged, this, guarded([this](int index) {
                    m_pages->setCurrentIndex(index);
                    m_messageText.reset();
                    render();
                }));
        connect(m_save, &QPushButton::clicked, this, guarded([this] { saveProfile(); }));
    }

    // Brings the widgets in line with the session, the sync status and the flags. It leaves the
    // text of the input fields alone, so a controller change in the middle of editing does not
    // discard what was typed.
    void render() {
        const std::optional<AuthSession>& session = m_auth.session();
        m_content->setVisible(session.has_value());
        m_save->setVisible(session.has_value() && m_tabs->currentIndex() == 0);
        // Without a session there is no user to show. The content and the save button are hidden
        // by now, and nothing below may run because it reads the user.
        if (!session)
            return;
        const AuthUser& user = session->user;
        m_avatar->setUser(user);
        m_name->setText(user.displayName());
        m_email->setText(user.email);
        // When the display name is the email itself, the second line would only repeat it.
        m_email->setVisible(user.email != user.displayName());
        // Loading takes precedence over failure: still loading gives page 0, a failed load page 1,
        // and otherwise the tabs on page 2.
        m_body->setCurrentIndex(m_loading ? 0 : m_loadFailed ? 1 : 2);
        m_failed->setText(m_messageText.value_or(t("a.err_generic")));
        const bool needsSetup = m_sync.status() == SyncStatus::needsSetup;
        m_tabs->setTabIcon(1,
                           needsSetup ? tintedIcon(QStringLiteral("warning_amber"), warningOrange) : QIcon());
        m_message->setText(m_messageText.value_or(QString()));
        m_message->setProperty("role", m_messageIsError ? QStringLiteral("error") : QStringLiteral("muted"));
        // Changing a dynamic property does not restyle a widget by itself, so without this the
        // line would keep the colour of the previous message kind.
        m_message->style()->polish(m_message);
        // After a failed load the error page already shows this text, so the line below the tabs
        // stays hidden.
        m_message->setVisible(m_messageText.has_value() && !m_loadFailed);
        for (QWidget* field : std::initializer_list<QWidget*>{m_firstName, m_lastName, m_phone, m_marketing})
            field->setEnabled(!m_saving);
        // The enabled state is set after setButtonBusy so that it also covers loading and a failed
        // load, when there is no profile to save.
        setButtonBusy(m_save, m_saving, t("pf.save"));
        m_save->setEnabled(!m_saving && !m_loading && !m_loadFailed);
    }

    void fill(const Json& profile) {
        m_firstName->setText(textAt(profile, "first_name"));
        m_lastName->setText(textAt(profile, "last_name"));
        m_phone->setText(textAt(profile, "phone"));
        // The checks on the type come before the iterator is dereferenced, and their order must
        // stay. A missing consent or one that is not a boolean leaves the box unchecked, so
        // consent is never assumed.
        const auto consent = profile.is_object() ? profile.find("marketing_consent") : profile.end();
        m_marketing->setChecked(profile.is_object() && consent != profile.end() && consent->is_boolean() &&
                                consent->get<bool>());
    }

    // `data` is the answer's data object (the client has unwrapped it). The fresh user record goes to
    // the account controller, so the header and the button follow.
    void takeAnswer(const Json& data) {
        // The user record is mandatory and its absence counts as a failed answer, raised before
        // anything is changed. A missing profile is accepted further down and simply empties the
        // fields.
        const auto user = data.is_object() ? data.find("user") : data.end();
        if (!data.is_object() || user == data.end() || !user->is_object())
            throw FormatError(QStringLiteral("The profile answer has no user"));
        m_auth.updateUser(AuthUser::fromJson(*user));
        fill(data.value("profile", Json::object()));
    }

    void load() {
        const std::optional<QString> session = token();
        if (!session)
            return;
        whenFinished(AuthApi::fetchProfile(*session), this,
                     [this](std::optional<Json> answer, std::exception_ptr error) {
                         // Cleared before the outcome is known, so the progress circle goes away
                         // on failure as well as on success.
                         m_loading = false;
                         runGuarded([&] {
                             try {
                                 if (error)
                                     std::rethrow_exception(error);
                                 takeAnswer(*answer);
                             } catch (const AuthException& failure) {
                                 fail(authErrorText(failure));
                             } catch (...) {
                                 // An unexpected error gets the general message and is then
                                 // rethrown to runGuarded, unlike an AuthException, which is an
                                 // expected outcome and ends here.
                                 fail(t("a.err_generic"));
                                 throw;
                             }
                         });
                         render();
                     });
    }

    // Switches to the error page. Nothing in this class clears the flag again, so saving stays
    // disabled until the dialog is opened anew.
    void fail(const QString& message) {
        m_loadFailed = true;
        m_messageText = message;
        m_messageIsError = true;
    }

    void saveProfile() {
        if (m_tabs->currentIndex() != 0)
            return;
        // Sends all four values each time, changed or not, so an emptied field reaches the service
        // as an empty string and not as a missing one.
        save(Json{{"first_name", m_firstName->text().toStdString()},
                  {"last_name", m_lastName->text().toStdString()},
                  {"phone", m_phone->text().toStdString()},
                  {"marketing_consent", m_marketing->isChecked()}});
    }

    void save(const Json& fields) {
        const std::optional<QString> session = token();
        // The flag admits one save at a time, which also keeps an older answer from overwriting
        // the fields after a newer one.
        if (!session || m_saving)
            return;
        m_saving = true;
        m_messageText.reset();
        render();
        whenFinished(AuthApi::updateProfile(*session, fields), this,
                     [this](std::optional<Json> answer, std::exception_ptr error) {
                         runGuarded([&] {
                             try {
                                 if (error)
                                     std::rethrow_exception(error);
                                 // The fields are refilled from the answer, so the form ends up
                                 // showing what the service stored and not necessarily what was
                                 // typed.
                                 takeAnswer(*answer);
                                 m_messageText = t("pf.saved");
                                 m_messageIsError = false;
                             } catch (const AuthException& failure) {
                                 // When the service names the rejected field, the message does
                                 // too: "invalid_data" with "phone" gives the field error with the
                                 // phone label. Without a field name, or with another code, the
                                 // common table of error texts decides.
                                 m_messageText =
                                     failure.code() == QLatin1String("invalid_data") && failure.field()
                                         ? t("pf.err_field",
                                             {{QStringLiteral("field"), fieldLabel(*failure.field())}})
                                         : authErrorText(failure);
                                 m_messageIsError = true;
                             } catch (...) {
                                 // Unlocks the form before the exception leaves this block, so the
                                 // fields do not stay disabled after an unexpected error.
                                 m_saving = false;
                                 render();
                                 throw;
                             }
                         });
                         m_saving = false;
                         render();
                     });
    }

    // Asks first, in a second dialog placed over this one. Cancelling it leaves both the session
    // and the profile dialog as they were.
    void logout() {
        auto* confirm = new OverlayDialog(m_dialog);
        confirm->setObjectName(QStringLiteral("signOutConfirm"));
        confirm->setTitle(t("a.logout"));
        auto* text = new QLabel(t("a.logout_confirm"), confirm->card());
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFixedWidth(340);
        confirm->body()->addWidget(text);
        confirm->addCancelButton(t("c.cancel"));
        QPushButton* yes = confirm->addActionButton(t("a.logout"));
        yes->setStyleSheet(redButtonStyle());
        withTallButtons(confirm->card());
        connect(yes, &QPushButton::clicked, this, guarded([this, confirm] {
                    confirm->finish();
                    m_dialog->finish();
                    m_auth.signOut();
                }));
        confirm->open();
    }

    OverlayDialog* m_dialog;
    AuthController& m_auth;
    SyncController& m_sync;
    // True from the start, because the constructor begins loading right after the first render;
    // only the answer clears it.
    bool m_loading = true;
    bool m_loadFailed = false;
    bool m_saving = false;
    // Shared by the load error and by the result of a save; the flag below selects the style of
    // the line.
    std::optional<QString> m_messageText;
    bool m_messageIsError = false;

    QWidget* m_content = nullptr;
    UserAvatar* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_email = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_failed = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_profileTab = nullptr;
    QLineEdit* m_firstName = nullptr;
    QLineEdit* m_lastName = nullptr;
    QLineEdit* m_phone = nullptr;
    QCheckBox* m_marketing = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace

// The ProfileDialog is not kept in a variable because the overlay dialog owns it as its parent. It
// starts loading during construction, before the dialog is opened.
OverlayDialog* showProfileDialog(QWidget* context, AuthController& auth, SyncController& sync) {
    auto* dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("profileDialog"));
    new ProfileDialog(dialog, auth, sync);
    withVisibleFields(dialog->card());
    dialog->open();
    return dialog;
}

} // namespace orvella
