/*
 * Shows the state of one request's cached OAuth token and lets the user fetch or forget it.
 * refresh() derives the texts and enabled states from AppState, and runs on AppState::changed, on
 * a new request and whenever the busy state flips. A fetch goes from get() through setBusy(true)
 * to ensureOAuthToken; its outcome comes back as a notice and, if the same request is still shown,
 * as setBusy(false). The effective auth and the variables are resolved again at each use rather
 * than kept in the widget.
 */
#include "ui/request/oauth_footer.h"

#include "i18n/i18n.h"
#include "services/http/when_finished.h"
#include "state/app_notice.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/progress_circle.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orvella {

namespace {

// Plain text format matters because the status line can hold an error message, whose angle
// brackets would otherwise be read as markup.
QLabel* smallLine(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sizedFont(12));
    return label;
}

} // namespace

OAuthFooter::OAuthFooter(AppState& state, SavedRequestPtr request, QWidget* parent)
    : QWidget(parent), m_state(state), m_request(std::move(request)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_get = new QPushButton(this);
    m_get->setObjectName(QStringLiteral("getToken"));
    m_get->setProperty("kind", QStringLiteral("filled"));
    // A child of the button but in no layout, so setBusy() has to position it by hand.
    m_progress = new ProgressCircle(16, m_get);
    m_progress->hide();
    m_forget = new QPushButton(this);
    m_forget->setObjectName(QStringLiteral("forgetToken"));
    buttons->addWidget(m_get);
    buttons->addWidget(m_forget);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addSpacing(10);
    m_status = smallLine(this);
    m_status->setObjectName(QStringLiteral("tokenStatus"));
    layout->addWidget(m_status);
    m_refreshNote = smallLine(this);
    m_refreshNote->setObjectName(QStringLiteral("refreshNote"));
    translated(this, [this] {
        m_forget->setText(t("au.forget_token"));
        m_refreshNote->setText(t("au.refresh_available"));
    });
    m_refreshNote->setProperty("role", QStringLiteral("muted"));
    m_refreshNote->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(m_refreshNote);

    connect(m_get, &QPushButton::clicked, this, guarded([this] { get(); }));
    connect(m_forget, &QPushButton::clicked, this, guarded([this] {
                const AuthConfig auth = m_state.effectiveAuth(*m_request);
                m_state.forgetOAuthToken(auth, m_state.resolvedVariables(*m_request));
            }));
    connect(&state, &AppState::changed, this, guarded([this] { refresh(); }));
    refresh();
}

void OAuthFooter::refresh() {
    const AuthConfig auth = m_state.effectiveAuth(*m_request);
    const VariableMap variables = m_state.resolvedVariables(*m_request);
    const std::optional<OAuthToken> token = m_state.cachedOAuthToken(auth, variables);
    const std::optional<QString> error = m_state.oauthError(auth, variables);

    // While busy the label stays empty, so a state change during a fetch cannot write text under
    // the circle.
    if (!m_busy)
        m_get->setText(auth.type() == AuthType::oauth2Code ? t("au.login") : t("au.get_token"));
    m_get->setEnabled(!m_busy);
    // An error alone is enough to enable this, so a failed fetch can be cleared even with no token
    // cached.
    m_forget->setEnabled(token.has_value() || error.has_value());

    QString status;
    bool failed = false;
    // The order decides what wins: a cached token hides any error, and the error is shown only
    // when there is no token.
    if (token && !token->expiresAt) {
        status = t("au.token_noexp");
    } else if (token) {
        // Only the local time of day is shown: an expiry at 12:30:00 UTC reads 14:30:00 on a
        // machine at UTC+2.
        status = t(
            "au.token_valid",
            {{QStringLiteral("time"), token->expiresAt->toLocalTime().toString(QStringLiteral("HH:mm:ss"))}});
    } else if (!error) {
        status = t("au.token_none");
    } else {
        status = t("au.token_error", {{QStringLiteral("error"), *error}});
        failed = true;
    }
    m_status->setText(status);
    // Polishing runs the style sheet again: only a change of role needs it.
    const QString role = failed ? QStringLiteral("error") : QStringLiteral("muted");
    // Qt does not re-evaluate style sheet selectors when a dynamic property changes, hence the
    // unpolish and polish pair after setting it.
    if (m_status->property("role").toString() != role) {
        m_status->setProperty("role", role);
        m_status->style()->unpolish(m_status);
        m_status->style()->polish(m_status);
    }
    m_refreshNote->setVisible(m_state.hasRefreshToken(auth, variables));
}

void OAuthFooter::setRequest(SavedRequestPtr request) {
    m_request = std::move(request);
    // Must change before any late answer arrives; get() compares its own copy with this.
    ++m_shown;
    // setBusy(false) ends in refresh() itself, so either branch refreshes once.
    if (m_busy)
        setBusy(false);
    else
        refresh();
}

void OAuthFooter::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    // Set before refresh() below, which reads it to choose the label and to enable the button.
    m_busy = busy;
    if (busy) {
        // The circle takes the place of the label; the button keeps its width.
        m_get->setMinimumWidth(m_get->width());
        m_get->setText(QString());
        m_progress->setColor(currentAppTheme().mutedText());
        m_progress->move((m_get->width() - m_progress->width()) / 2,
                         (m_get->height() - m_progress->height()) / 2);
    } else {
        // Drops the width held during the fetch, so the button can fit its label again; refresh()
        // then puts that label back.
        m_get->setMinimumWidth(0);
    }
    m_progress->setVisible(busy);
    refresh();
}

void OAuthFooter::get() {
    const AuthConfig auth = m_state.effectiveAuth(*m_request);
    const VariableMap variables = m_state.resolvedVariables(*m_request);
    // Disables the button before the call starts, so a second click cannot begin another fetch
    // meanwhile.
    setBusy(true);
    QFuture<OAuthToken> future;
    try {
        future = m_state.ensureOAuthToken(auth, variables, *m_request, true);
    } catch (...) {
        // A throw here means no future exists to end the busy state later, so it is ended now and
        // the exception passed on to the click's guard.
        setBusy(false);
        throw;
    }
    // The state outlives the footer, so the outcome is always reported; the footer may be gone by then.
    QPointer<OAuthFooter> self(this);
    // For example, a click at count 0 followed by setRequest() gives count 1; the answer still
    // carries 0 and leaves the footer as it is.
    const quint64 shown = m_shown;
    whenFinished(future, &m_state, [self, shown](const std::optional<OAuthToken>&, std::exception_ptr error) {
        if (self && self->m_shown == shown)
            self->setBusy(false);
        runGuarded([&] {
            if (!error) {
                showAppNotice(t("au.token_got"), NoticeKind::success);
                return;
            }
            // Only OAuthException becomes this notice; any other exception leaves the block and is
            // left to runGuarded.
            try {
                std::rethrow_exception(error);
            } catch (const OAuthException& failure) {
                showAppNotice(t("au.token_error", {{QStringLiteral("error"), failure.message()}}),
                              NoticeKind::error);
            }
        });
    });
}

} // namespace orvella
