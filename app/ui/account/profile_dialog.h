#pragma once

class QWidget;

namespace orvella {

class AuthController;
class OverlayDialog;
class SyncController;

// Who is signed in, sign-out, the profile fields the account service keeps, and the sync section.
// A click outside closes it.
OverlayDialog* showProfileDialog(QWidget* context, AuthController& auth, SyncController& sync);

} // namespace orvella
