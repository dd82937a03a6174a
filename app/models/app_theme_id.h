#pragma once

#include <QString>

#include <array>

namespace orvella {

// The eight colour themes; the order is the index that palette choices rely on (0-3 light, 4-7 dark).
enum class AppThemeId { light, desert, city, green, dark, midnight, ocean, volcano };

inline constexpr std::array<AppThemeId, 8> allAppThemeIds = {
    AppThemeId::light, AppThemeId::desert,   AppThemeId::city,  AppThemeId::green,
    AppThemeId::dark,  AppThemeId::midnight, AppThemeId::ocean, AppThemeId::volcano};

// The stored name of a theme ("light", "desert", ...).
QString appThemeIdName(AppThemeId id);
// The theme whose name equals `name` exactly; light when none does.
AppThemeId appThemeIdFromName(const QString& name);
// Whether `name` is exactly one of the eight theme names.
bool isAppThemeIdName(const QString& name);
// Text form "AppThemeId.<name>".
QString appThemeIdText(AppThemeId id);
inline int appThemeIndex(AppThemeId id) {
    return static_cast<int>(id);
}
inline bool isDarkTheme(AppThemeId id) {
    return appThemeIndex(id) >= appThemeIndex(AppThemeId::dark);
}

} // namespace orvella
