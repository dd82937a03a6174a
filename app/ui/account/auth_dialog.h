#pragma once

#include <QString>

class QWidget;

namespace orvella {

class AuthController;
class AuthException;
class OverlayDialog;
class SyncController;

// The translated message of a failed account service call, by its code.
QString authErrorText(const AuthException& error);

// Sign in, sign up with an emailed code, reset a forgotten password, or sign in with Google or Apple.
// A click outside does not close it. After a sign-in it waits briefly for the sync controller and
// opens the sync dialog when sync still has to be turned on or unlocked.
OverlayDialog* showAuthDialog(QWidget* context, AuthController& auth, SyncController& sync);

} // namespace orvella
