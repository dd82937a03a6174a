/*
 * Assembles a local date and time by hand from number parts, so the user's locale has no influence
 * on the text.
 */
#include "ui/history_panel.h"

namespace orvella {

QString formatHistoryDate(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    // Pads to width 2 in base 10: 7 gives 07, 12 stays 12.
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(date.year()) + u'-' + two(date.month()) + u'-' + two(date.day()) + u' ' +
           two(clock.hour()) + u':' + two(clock.minute()) + u':' + two(clock.second());
}

} // namespace orvella
