#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace orvella::bench {

// Figures passed between a bench, its child processes and its reference scripts: one "name<tab>ms"
// line each.
inline QByteArray figureLine(const QString& name, double ms) {
    return (name + QLatin1Char('\t') + QString::number(ms, 'f', 2) + QLatin1Char('\n')).toUtf8();
}

inline QMap<QString, double> readFigureLines(const QByteArray& text) {
    QMap<QString, double> figures;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2)
            figures.insert(QString::fromUtf8(fields[0]), fields[1].toDouble());
    }
    return figures;
}

} // namespace orvella::bench
