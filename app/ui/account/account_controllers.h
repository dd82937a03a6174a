#pragma once

namespace orvella {

class AuthController;
class SyncController;

// The account and sync controllers as the root view hands them down to the screens.
struct AccountControllers {
    AuthController* auth;
    SyncController* sync;
};

} // namespace orvella
