#pragma once

#include <QDateTime>
#include <QString>

namespace orvella {

// "2026-03-07 09:05:03": the time in local time; the year as a plain number, the other parts with
// two digits. Shared by the history rows and the restored-response banner.
QString formatHistoryDate(const QDateTime& time);

// The history list of the right panel (HistoryView) joins here.

} // namespace orvella
