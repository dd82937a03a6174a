#pragma once

#include "services/account/auth_api.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace orvella {

class AuthController;
class SyncController;

// A circular avatar: a person icon without a user, else the user's picture, or the initial while the
// picture loads or when it cannot be loaded.
class UserAvatar : public QWidget {
    Q_OBJECT
public:
    UserAvatar(const std::optional<AuthUser>& user, int radius, QWidget* parent = nullptr);
    void setUser(const std::optional<AuthUser>& user);
    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadPicture();

    std::optional<AuthUser> m_user;
    int m_radius;
    QString m_pictureUrl;
    QPixmap m_picture;
};

// The top bar's account button: the avatar, with the user's email (or "Account") as its tooltip. It
// opens the sign-in dialog while nobody is signed in, else the profile dialog.
class AccountButton : public QAbstractButton {
    Q_OBJECT
public:
    AccountButton(AuthController& auth, SyncController& sync, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();
    void open();

    AuthController& m_auth;
    SyncController& m_sync;
    UserAvatar* m_avatar = nullptr;
};

} // namespace orvella
