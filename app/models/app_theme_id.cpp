/*
 * Maps colour themes to their stored names and back, with the switch in appThemeIdName as the one
 * place where the names are spelled out; both lookups compare against it while walking
 * allAppThemeIds.
 */
#include "models/app_theme_id.h"

namespace orvella {

QString appThemeIdName(AppThemeId id) {
    switch (id) {
    case AppThemeId::light:
        return QStringLiteral("light");
    case AppThemeId::desert:
        return QStringLiteral("desert");
    case AppThemeId::city:
        return QStringLiteral("city");
    case AppThemeId::green:
        return QStringLiteral("green");
    case AppThemeId::dark:
        return QStringLiteral("dark");
    case AppThemeId::midnight:
        return QStringLiteral("midnight");
    case AppThemeId::ocean:
        return QStringLiteral("ocean");
    case AppThemeId::volcano:
        return QStringLiteral("volcano");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return QStringLiteral("light");
}

bool isAppThemeIdName(const QString& name) {
    for (AppThemeId id : allAppThemeIds)
        if (appThemeIdName(id) == name)
            return true;
    return false;
}

AppThemeId appThemeIdFromName(const QString& name) {
    for (AppThemeId id : allAppThemeIds)
        if (appThemeIdName(id) == name)
            return id;
    // The result looks the same as for a real "light"; isAppThemeIdName tells the two apart.
    return AppThemeId::light;
}

QString appThemeIdText(AppThemeId id) {
    return QStringLiteral("AppThemeId.") + appThemeIdName(id);
}

} // namespace orvella
