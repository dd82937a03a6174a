#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <compare>
#include <optional>

namespace orvella {

// A point in time with microsecond resolution (QDateTime keeps only milliseconds).
class Timestamp {
public:
    Timestamp() = default;
    static Timestamp now();
    static Timestamp fromMicroseconds(qint64 microsecondsSinceEpoch);
    static Timestamp fromDateTime(const QDateTime& dateTime);
    // Reads an ISO-8601 date or date-time; a text without a zone is local time. None when unparsable.
    static std::optional<Timestamp> parseIso(const QString& text);

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    QDateTime toDateTime() const;
    // UTC, extended form, milliseconds always and microseconds when not zero, trailing "Z".
    QString toIsoString() const;

    auto operator<=>(const Timestamp&) const = default;

private:
    explicit Timestamp(qint64 micros) : m_micros(micros) {}
    qint64 m_micros = 0;
};

} // namespace orvella
