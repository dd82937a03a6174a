#pragma once

#include "models/app_theme_id.h"
#include "ui/account/account_controllers.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace orvella {

class AppState;
class AppNoticeLayer;

// The root view: applies the theme of the application state, shows the main page under the notice
// layer and tells the page when the UI language changes. Closing its window with unsaved tabs asks
// first.
class OrvellaApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int themeFadeMs = 200;

    // Without the account controllers the top bar has no account button.
    explicit OrvellaApp(AppState& state, QWidget* parent = nullptr,
                        std::optional<AccountControllers> account = std::nullopt);

    AppNoticeLayer* noticeLayer() const { return m_layer; }
    QWidget* page() const;

private:
    void refresh();
    void applyTheme(AppThemeId id);
    void buildPage();

    AppState& m_state;
    std::optional<AccountControllers> m_account;
    AppNoticeLayer* m_layer = nullptr;
    std::optional<AppThemeId> m_theme;
    QString m_languageCode;
};

} // namespace orvella
