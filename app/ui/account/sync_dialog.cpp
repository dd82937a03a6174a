/*
 * Builds the modal form that sets up or unlocks sync, and the section widget that opens it. The
 * form keeps its state in a few members, and render() derives the visible widgets from them and
 * from the controller's status. submit() checks the input, marks the form busy and starts a
 * request on the controller; its callback either stores an error or a recovery code and renders
 * again, or finishes the dialog. The section holds no state of its own and rereads the controller
 * in refresh() on each changed signal.
 */
#include "ui/account/sync_dialog.h"

#include "i18n/i18n.h"
#include "services/account/auth_api.h"
#include "services/crypto/sync_crypto.h"
#include "services/http/when_finished.h"
#include "state/sync_state.h"
#include "ui/account/auth_dialog.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/busy_button.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/dialog_fields.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/text/mono_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvella {

namespace {

// Comes to 332. The width is fixed, so switching between forms changes only the height of the
// content.
constexpr int contentWidth = 380 - 2 * 24;
// Compared with QString::size(), which counts UTF-16 units, so a character outside the basic plane
// counts as two. It applies to setup only; unlocking accepts shorter input.
constexpr int minimumPassphrase = 8;

QFont monoFont(int pixelSize, int weight = QFont::Normal) {
    QFont font = monoTextStyle().font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Rethrows the stored exception so that the catch clauses can pick the text by type. The pointer
// must not be null, as rethrowing a null one is undefined; callers test it first or pass the
// exception being handled.
QString failureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SyncWrongKeyException&) {
        return t("s.err_wrong");
    } catch (const AuthException& failure) {
        return authErrorText(failure);
    } catch (...) {
        return t("a.err_generic");
    }
}

// A child of the dialog, so it is deleted together with it. It moves between three forms: setup,
// unlock (by passphrase or recovery code) and the display of a new recovery code, which follows a
// successful setup.
class SyncDialog : public QObject {
public:
    SyncDialog(OverlayDialog* dialog, SyncController& sync)
        : QObject(dialog), m_dialog(dialog), m_sync(sync) {
        // The widgets must exist before render() runs, both for the direct call below and for one
        // triggered by the controller.
        build();
        connect(&m_sync, &SyncController::changed, this, guarded([this] { render(); }));
        render();
    }

    // Fits both opening forms: setup and unlock each start with the passphrase field, because
    // m_recoveryMode is false at first.
    QWidget* initialFocus() const { return m_passphrase; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Key presses that a child ignores travel up to m_content, which is where they are caught.
        // Before there is a code the key passes through, since the fields submit through
        // returnPressed.
        if (watched == m_content && event->type() == QEvent::KeyPress && m_recoveryCode) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_submit->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A present code keeps the setup title and hides the unlock controls even after the
    // controller's status has left needsSetup.
    bool setupForm() const { return m_sync.status() == SyncStatus::needsSetup || m_recoveryCode.has_value(); }

    // A caption and its field in a block of their own, so that a hidden one leaves no gap and the
    // others keep their places.
    QLineEdit* addField(QVBoxLayout* column, const QString& name, const QString& label, QWidget*& block) {
        block = new QWidget(m_content);
        auto* rows = new QVBoxLayout(block);
        // The column has no spacing, so this bottom margin is the gap to the next block and
        // disappears with the block when it is hidden.
        rows->setContentsMargins(0, 0, 0, 12);
        rows->setSpacing(4);
        rows->addWidget(fieldCaption(label, block));
        auto* field = new QLineEdit(block);
        field->setObjectName(name);
        field->setAccessibleName(label);
        rows->addWidget(field);
        column->addWidget(block);
        connect(field, &QLineEdit::returnPressed, this, guarded([this] { submit(); }));
        return field;
    }

    // Creates the widgets of all the forms once. Later changes only show, hide, enable or relabel
    // them, so typed text survives a switch of form.
    void build() {
        m_content = new QWidget(m_dialog->card());
        m_content->setFixedWidth(contentWidth);
        m_dialog->body()->addWidget(m_content);
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* titleRow = new QHBoxLayout;
        m_title = new QLabel(m_content);
        m_title->setObjectName(QStringLiteral("syncTitle"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(sizedFont(22));
        m_close = new QToolButton(m_content);
        m_close->setObjectName(QStringLiteral("closeButton"));
        m_close->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::onSurface));
        m_close->setIconSize(QSize(20, 20));
        m_close->setToolTip(t("c.close"));
        m_close->setAutoRaise(true);
        titleRow->addWidget(m_title, 1);
        titleRow->addWidget(m_close);
        column->addLayout(titleRow);
        column->addSpacing(16);

        m_message = messageLine(QStringLiteral("muted"), m_content);
        m_message->setObjectName(QStringLiteral("message"));
        column->addWidget(m_message);
        column->addSpacing(12);

        m_passphrase =
            addField(column, QStringLiteral("passphraseField"), t("s.passphrase"), m_passphraseBlock);
        setFieldMasked(m_passphrase, true);
        m_repeat = addField(column, QStringLiteral("repeatField"), t("s.passphrase_repeat"), m_repeatBlock);
        setFieldMasked(m_repeat, true);
        m_recovery =
            addField(column, QStringLiteral("recoveryField"), t("s.recovery_title"), m_recoveryBlock);
        m_recovery->setFont(monoFont(14));

        m_codeBox = new QWidget(m_content);
        m_codeBox->setObjectName(QStringLiteral("recoveryBox"));
        m_codeBox->setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps the background and radius off the label and button inside the box.
        m_codeBox->setStyleSheet(QStringLiteral("#recoveryBox { background: %1; border-radius: 6px; }")
                                     .arg(cssColor(currentAppTheme().scheme.surfaceContainerHighest)));
        auto* boxRow = new QHBoxLayout(m_codeBox);
        boxRow->setContentsMargins(12, 10, 6, 10);
        m_codeText = new QLabel(m_codeBox);
        m_codeText->setObjectName(QStringLiteral("recoveryCode"));
        m_codeText->setTextFormat(Qt::PlainText);
        m_codeText->setFont(monoFont(15, 700));
        m_codeText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_codeText->setWordWrap(true);
        auto* copy = new QToolButton(m_codeBox);
        copy->setObjectName(QStringLiteral("copyButton"));
        copy->setIcon(themedIcon(QStringLiteral("content_copy"), ThemeColor::onSurface));
        copy->setToolTip(t("s.copy"));
        copy->setAutoRaise(true);
        boxRow->addWidget(m_codeText, 1);
        boxRow->addWidget(copy);
        column->addWidget(m_codeBox);
        column->addSpacing(12);

        m_error = messageLine(QStringLiteral("error"), m_content);
        m_error->setObjectName(QStringLiteral("errorLine"));
        column->addWidget(m_error);
        column->addSpacing(8);

        m_submit = new QPushButton(m_content);
        m_submit->setObjectName(QStringLiteral("submitButton"));
        m_submit->setProperty("kind", QStringLiteral("filled"));
        m_submit->setFixedHeight(40);
        column->addWidget(m_submit);
        m_switch = new QPushButton(m_content);
        m_switch->setObjectName(QStringLiteral("switchMode"));
        m_switch->setProperty("kind", QStringLiteral("text"));
        column->addWidget(m_switch, 0, Qt::AlignHCenter);

        // Return anywhere on the recovery code, also in its selectable text, confirms it was saved.
        m_content->installEventFilter(this);
        connect(m_close, &QToolButton::clicked, m_dialog, &OverlayDialog::cancel);
        connect(copy, &QToolButton::clicked, this, guarded([this] {
                    QGuiApplication::clipboard()->setText(m_recoveryCode.value_or(QString()));
                }));
        // The one button has two jobs: with a code on screen it ends the dialog, otherwise it
        // sends the form.
        connect(m_submit, &QPushButton::clicked, this, guarded([this] {
                    if (m_recoveryCode)
                        m_dialog->finish();
                    else
                        submit();
                }));
        connect(m_switch, &QPushButton::clicked, this, guarded([this] {
                    m_recoveryMode = !m_recoveryMode;
                    // The message belonged to the other way of unlocking, so it goes with the
                    // switch.
                    m_errorText.reset();
                    // Shows the chosen field before the focus is moved to it.
                    render();
                    (m_recoveryMode ? m_recovery : m_passphrase)->setFocus();
                }));
    }

    // Sets every state-dependent widget afresh instead of tracking differences, so it can be
    // called at any time and any number of times. Whoever changes a state member must call it
    // afterwards.
    void render() {
        const bool setup = setupForm();
        const bool showingCode = m_recoveryCode.has_value();
        m_title->setText(setup ? t("s.enable") : t("s.unlock"));
        // The code is shown only once, so the close button is taken away meanwhile and the dialog
        // is left through the submit button.
        m_close->setVisible(!showingCode);
        m_close->setEnabled(!m_busy);
        m_message->setText(showingCode      ? t("s.recovery_msg")
                           : setup          ? t("s.setup_msg")
                           : m_recoveryMode ? t("s.unlock_recovery_msg")
                                            : t("s.unlock_msg"));
        m_message->show();

        // Setup outranks m_recoveryMode. Setup gives passphrase and repeat; unlock gives
        // passphrase alone, or recovery alone in recovery mode. With a code on screen setup is
        // true as well, so all three come out false.
        const bool passphrase = !showingCode && (setup || !m_recoveryMode);
        const bool repeat = setup && !showingCode;
        const bool recovery = !setup && m_recoveryMode;
        for (auto [block, field, shown] : {std::tuple{m_passphraseBlock, m_passphrase, passphrase},
                                           std::tuple{m_repeatBlock, m_repeat, repeat},
                                           std::tuple{m_recoveryBlock, m_recovery, recovery}}) {
            block->setVisible(shown);
            field->setEnabled(!m_busy);
        }
        m_codeBox->setVisible(showingCode);
        m_codeText->setText(m_recoveryCode.value_or(QString()));
        m_error->setText(m_errorText.value_or(QString()));
        m_error->setVisible(m_errorText.has_value());

        const QString label = showingCode ? t("s.recovery_saved") : setup ? t("s.enable") : t("a.confirm");
        setButtonBusy(m_submit, m_busy, label);
        // Hidden while the new code is displayed too, because setup is still true then.
        m_switch->setVisible(!setup);
        m_switch->setText(m_recoveryMode ? t("s.use_passphrase") : t("s.use_recovery"));
        m_switch->setEnabled(!m_busy);
    }

    void submit() {
        // Return in a field reaches this method without going through the button, so the busy
        // state is checked here as well.
        if (m_busy || m_recoveryCode)
            return;
        // Kept for the whole request, while the callback asks for the status again to notice a
        // change in between.
        const bool setup = m_sync.status() == SyncStatus::needsSetup;
        const QString passphrase = m_passphrase->text();
        if (setup) {
            // Seven units are refused, eight pass. Length is tested before the repeat, so a short
            // passphrase that also differs gets the length message.
            if (passphrase.size() < minimumPassphrase)
                return setError(t("s.err_short"));
            if (m_repeat->text() != passphrase)
                return setError(t("s.err_mismatch"));
        } else if ((m_recoveryMode ? m_recovery : m_passphrase)->text().trimmed().isEmpty()) {
            // Blank input is ignored without a message. Trimming serves this test only; the
            // controller receives the text as typed.
            return;
        }
        // Set before the request starts, so that a render() caused by the controller meanwhile
        // keeps the form disabled.
        m_busy = true;
        m_errorText.reset();
        render();
        // Shared by both callbacks and the catch below. The callbacks copy it, since they run
        // after submit() has returned.
        const auto failed = [this](std::exception_ptr error) {
            m_busy = false;
            m_errorText = failureMessage(error);
            render();
        };
        // Covers exceptions thrown while the request is being started; those from the running
        // operation arrive as the callback's error argument.
        try {
            if (setup) {
                whenFinished(m_sync.setup(passphrase), this,
                             [this, failed](std::optional<QString> code, auto error) {
                                 // Sync was turned on elsewhere meanwhile: the form now unlocks.
                                 if (error && m_sync.status() != SyncStatus::needsSetup) {
                                     // No error is set: with the status changed, setupForm() is
                                     // false and render() brings up the unlock form, with the
                                     // passphrase still in its field.
                                     m_busy = false;
                                     render();
                                     return;
                                 }
                                 if (error)
                                     return failed(error);
                                 m_busy = false;
                                 // From here on the submit button and the Return key finish the
                                 // dialog, and submit() returns at once.
                                 m_recoveryCode = code;
                                 render();
                                 // The field that had the focus is now hidden. KeyboardFocusFrames
                                 // draws no frame for this focus reason.
                                 m_submit->setFocus(Qt::OtherFocusReason);
                             });
                return;
            }
            QFuture<void> unlock = m_recoveryMode ? m_sync.unlockWithRecovery(m_recovery->text())
                                                  : m_sync.unlockWithPassphrase(passphrase);
            whenFinished(unlock, this, [this, failed](std::exception_ptr error) {
                if (error)
                    return failed(error);
                // m_busy stays true, so nothing more can be sent while the dialog closes.
                m_dialog->finish();
            });
        } catch (...) {
            failed(std::current_exception());
        }
    }

    void setError(const QString& text) {
        m_errorText = text;
        render();
    }

    OverlayDialog* m_dialog;
    // Held by reference, so the controller must outlive the dialog.
    SyncController& m_sync;
    bool m_busy = false;
    // Has no effect on the form during setup.
    bool m_recoveryMode = false;
    std::optional<QString> m_errorText;
    // Its presence is what marks the last step; once set it is not cleared.
    std::optional<QString> m_recoveryCode;

    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_passphraseBlock = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QWidget* m_repeatBlock = nullptr;
    QLineEdit* m_repeat = nullptr;
    QWidget* m_recoveryBlock = nullptr;
    QLineEdit* m_recovery = nullptr;
    QWidget* m_codeBox = nullptr;
    QLabel* m_codeText = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_switch = nullptr;
};

} // namespace

OverlayDialog* showSyncDialog(QWidget* context, SyncController& sync) {
    auto* dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("syncDialog"));
    dialog->setDismissible(false);
    // Owned by the dialog through its QObject parent. It is created first so that the calls below
    // find its fields and buttons on the card.
    auto* content = new SyncDialog(dialog, sync);
    withVisibleFields(dialog->card());
    withTallButtons(dialog->card());
    dialog->open(content->initialFocus());
    return dialog;
}

// Creates all controls up front and leaves the choice to refresh(). The two buttons and the
// syncing text share one row, where their status conditions let at most one show.
SyncSection::SyncSection(SyncController& sync, QWidget* parent) : QWidget(parent), m_sync(sync) {
    setObjectName(QStringLiteral("syncSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(10);
    m_open = new QPushButton(this);
    m_open->setObjectName(QStringLiteral("openSyncDialog"));
    m_open->setProperty("kind", QStringLiteral("outlined"));
    m_syncNow = new QPushButton(tintedIcon(QStringLiteral("sync"), Qt::white), t("s.sync_now"), this);
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    m_syncNow->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                            "border-radius: 4px; padding: 0 16px; font-weight: 600; }")
                                 .arg(cssColor(syncNowFill)));
    m_syncing = messageLine(QStringLiteral("muted"), this);
    m_syncing->setText(t("s.syncing"));
    m_notActivated = messageLine(QStringLiteral("muted"), this);
    m_notActivated->setObjectName(QStringLiteral("notActivated"));
    m_notActivated->setText(t("s.not_activated_msg"));
    m_lastSync = messageLine(QStringLiteral("muted"), this);
    m_lastSync->setObjectName(QStringLiteral("lastSync"));
    m_error = messageLine(QStringLiteral("error"), this);
    m_error->setObjectName(QStringLiteral("syncError"));
    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(m_open);
    actionRow->addWidget(m_syncNow);
    actionRow->addWidget(m_syncing);
    actionRow->addStretch(1);
    column->addLayout(actionRow);
    column->addWidget(m_notActivated);
    column->addWidget(m_lastSync);
    column->addWidget(m_error);
    column->addStretch(1);

    connect(m_open, &QPushButton::clicked, this, guarded([this] { showSyncDialog(this, m_sync); }));
    // Nothing is awaited here; the section redraws when the controller emits changed.
    connect(m_syncNow, &QPushButton::clicked, this, guarded([this] { m_sync.sync(); }));
    connect(&m_sync, &SyncController::changed, this, guarded([this] { refresh(); }));
    // Gives the first state, as no signal may have come yet.
    refresh();
}

void SyncSection::refresh() {
    const SyncStatus status = m_sync.status();
    m_open->setVisible(status == SyncStatus::needsSetup || status == SyncStatus::locked);
    m_open->setText(status == SyncStatus::needsSetup ? t("s.enable") : t("s.unlock"));
    m_syncNow->setVisible(status == SyncStatus::ready);
    m_syncing->setVisible(status == SyncStatus::syncing);
    m_notActivated->setVisible(status == SyncStatus::needsSetup);
    // An error takes the place of the last sync time, and the time is also hidden during a sync.
    // The first test guards the dereference below.
    const bool showLast = m_sync.lastSync() && status == SyncStatus::ready && !m_sync.error();
    if (showLast)
        m_lastSync->setText(t("s.synced") + QStringLiteral(" - ") + t("s.last") + QStringLiteral(": ") +
                            m_sync.lastSync()->toLocalTime().toString(QStringLiteral("HH:mm")));
    m_lastSync->setVisible(showLast);
    // The controller's error is a translation key, not finished text, so it goes through t().
    m_error->setText(m_sync.error() ? t(*m_sync.error()) : QString());
    m_error->setVisible(m_sync.error().has_value());
}

} // namespace orvella
