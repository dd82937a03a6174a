/*
 * Converts points in time between microseconds since the epoch, QDateTime and ISO-8601 text.
 * Everything goes through one signed count of microseconds. QDateTime carries the whole
 * milliseconds or seconds, and the finer digits are split off before it and joined again after it.
 */
#include "models/timestamp.h"

#include <QRegularExpression>

#include <chrono>

namespace orvella {

namespace {

// Rounds toward minus infinity where plain division rounds toward zero, so times before 1970 land
// in the right unit: floorDiv(-1, 1000) is -1, not 0.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

Timestamp Timestamp::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Timestamp(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

Timestamp Timestamp::fromMicroseconds(qint64 microsecondsSinceEpoch) {
    return Timestamp(microsecondsSinceEpoch);
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime) {
    return Timestamp(dateTime.toMSecsSinceEpoch() * 1000);
}

std::optional<Timestamp> Timestamp::parseIso(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Groups that did not match read as 0, so a bare date means midnight.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Padding on the right keeps the place value: "5" becomes 500000 microseconds. Digits past the
    // sixth are cut, not rounded.
    const QString fraction = match.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
    const qint64 fractionMicros = fraction.toLongLong();

    const QString zone = match.captured(8);
    qint64 wallMillis = 0;
    if (zone.isEmpty()) {
        wallMillis = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    } else {
        wallMillis = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        if (zone.size() > 1) {
            const QString digits = QString(zone).remove(QLatin1Char(':'));
            const int hours = digits.mid(1, 2).toInt();
            const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
            const qint64 offsetMillis = (hours * 60 + minutes) * 60 * 1000LL;
            // The offset is how far the wall clock is ahead of UTC, so it is taken away:
            // 12:00+05:30 is 06:30 UTC.
            wallMillis -= zone.startsWith(QLatin1Char('+')) ? offsetMillis : -offsetMillis;
        }
    }
    return Timestamp(wallMillis * 1000 + fractionMicros);
}

QDateTime Timestamp::toDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_micros, 1000), Qt::UTC);
}

QString Timestamp::toIsoString() const {
    // Lies in 0..999999 even before 1970: -1 gives 999999 within second -1, written as
    // 23:59:59.999999.
    const qint64 subMicros = m_micros - floorDiv(m_micros, 1000000) * 1000000;
    const QDateTime whole = QDateTime::fromMSecsSinceEpoch(floorDiv(m_micros, 1000000) * 1000, Qt::UTC);
    QString text = whole.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss."));
    text += QString::number(subMicros / 1000).rightJustified(3, QLatin1Char('0'));
    if (subMicros % 1000 != 0)
        text += QString::number(subMicros % 1000).rightJustified(3, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

} // namespace orvella
