/*
 * Shows the current account as a round avatar inside a clickable button. A change in the auth
 * controller makes the button read the session again and pass its user to the avatar, which
 * repaints at once and fetches a picture only when the address differs. The reply arrives later
 * and replaces the initial if it is still wanted and decodes. A click opens the profile dialog
 * when signed in and the sign-in dialog otherwise.
 */
#include "ui/account/account_button.h"

#include "i18n/i18n.h"
#include "services/http/http_client.h"
#include "state/auth_state.h"
#include "ui/account/auth_dialog.h"
#include "ui/account/profile_dialog.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace orvella {

namespace {

// Larger answers are not a profile picture.
constexpr qsizetype maxPictureBytes = 8 * 1024 * 1024;
constexpr std::chrono::seconds pictureLimit{30};
constexpr int buttonPadding = 4;

} // namespace

UserAvatar::UserAvatar(const std::optional<AuthUser>& user, int radius, QWidget* parent)
    : QWidget(parent), m_radius(radius) {
    setFixedSize(2 * radius, 2 * radius);
    // The avatar covers the middle of the button, so mouse events must pass through it for the
    // button to get hover and clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setUser(user);
}

void UserAvatar::setUser(const std::optional<AuthUser>& user) {
    m_user = user;
    const QString url = user ? user->profilePictureUrl : QString();
    // A refresh with the same address keeps the loaded picture and sends no request. On a change
    // the old picture is dropped first, so one user's face is not shown for another while loading.
    if (url != m_pictureUrl) {
        m_pictureUrl = url;
        m_picture = QPixmap();
        if (!url.isEmpty())
            loadPicture();
    }
    update();
}

void UserAvatar::loadPicture() {
    const QUrl url(m_pictureUrl);
    // Another scheme or a relative address sends no request, and the initial stays.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return;
    HttpRequest request;
    request.url = url.toEncoded();
    request.totalTimeout = pictureLimit;
    HttpClient::send(std::move(request), this, [this, requested = m_pictureUrl](HttpReply reply) {
        // The address may have changed while the request ran; comparing it with the captured one
        // discards a late reply for an earlier user.
        if (requested != m_pictureUrl || reply.error || reply.response.statusCode != 200 ||
            reply.response.body.size() > maxPictureBytes)
            return;
        QImage image;
        if (!image.loadFromData(reply.response.body))
            return;
        // Side in device pixels: radius 11 at ratio 2 gives 44. A 100x50 image is scaled to 88x44,
        // and the crop starts at x = 22, so the centre fills the square undistorted.
        const int side = 2 * m_radius * devicePixelRatioF();
        image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect middle((image.width() - side) / 2, (image.height() - side) / 2, side, side);
        m_picture = QPixmap::fromImage(image.copy(middle));
        // Without the ratio, the 44-pixel picture would be drawn 44 units wide instead of 22.
        m_picture.setDevicePixelRatio(devicePixelRatioF());
        update();
    });
}

void UserAvatar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentAppTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 2 * m_radius, 2 * m_radius);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    if (!m_user) {
        painter.fillRect(circle, theme.scheme.surfaceContainerHighest);
        const int iconSize = qRound(1.3 * m_radius);
        const QPixmap icon =
            tintedPixmap(QStringLiteral("person"), iconSize, theme.mutedText(), devicePixelRatioF());
        painter.drawPixmap(QPointF(m_radius - iconSize / 2.0, m_radius - iconSize / 2.0), icon);
        return;
    }
    if (!m_picture.isNull()) {
        painter.drawPixmap(circle.topLeft(), m_picture);
        return;
    }
    painter.fillRect(circle, theme.scheme.primary);
    QFont font = sizedFont(0.95 * m_radius, 700);
    painter.setFont(font);
    painter.setPen(theme.scheme.onPrimary);
    painter.drawText(circle, Qt::AlignCenter, m_user->initial());
}

AccountButton::AccountButton(AuthController& auth, SyncController& sync, QWidget* parent)
    : QAbstractButton(parent), m_auth(auth), m_sync(sync) {
    setObjectName(QStringLiteral("accountButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    m_avatar = new UserAvatar(std::nullopt, 11, this);
    m_avatar->move(buttonPadding, buttonPadding);
    connect(&m_auth, &AuthController::changed, this, guarded([this] { refresh(); }));
    connect(this, &QAbstractButton::clicked, this, guarded([this] { open(); }));
    translated(this, [this] { refresh(); });
}

QSize AccountButton::sizeHint() const {
    // Avatar plus padding on both sides: 22 + 2 * 4 = 30 each way.
    return m_avatar->size() + QSize(2 * buttonPadding, 2 * buttonPadding);
}

void AccountButton::refresh() {
    const std::optional<AuthSession>& session = m_auth.session();
    m_avatar->setUser(session ? std::optional<AuthUser>(session->user) : std::nullopt);
    const QString tip = session ? session->user.email : t("a.account");
    setToolTip(tip);
    setAccessibleName(tip);
}

void AccountButton::open() {
    if (m_auth.signedIn())
        showProfileDialog(this, m_auth, m_sync);
    else
        showAuthDialog(this, m_auth, m_sync);
}

// Limits clicks to the circle: at 30x30 the corner (0, 0) gives 225 + 225 = 450, above 15 * 15 =
// 225, so it misses.
bool AccountButton::hitButton(const QPoint& pos) const {
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = width() / 2.0;
    const QPointF offset = pos - centre;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void AccountButton::paintEvent(QPaintEvent*) {
    // A click never gives the button the focus: a focused button was reached from the keyboard.
    if (!underMouse() && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = currentAppTheme();
    painter.setPen(hasFocus() ? QPen(theme.scheme.primary, 1) : QPen(Qt::NoPen));
    painter.setBrush(underMouse() ? withOpacity(theme.scheme.onSurface, 0.08) : QColor(Qt::transparent));
    // The half-unit inset keeps the one-unit focus ring inside the widget, where it would
    // otherwise be cut at the edges.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace orvella
