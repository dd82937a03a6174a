#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace orvella {

// A Content-Type value: type "/" subtype *( ";" attribute "=" ( token / quoted-string ) ).
struct MediaType {
    QString type;                              // lower case
    QString subtype;                           // lower case
    QList<QPair<QString, QString>> parameters; // attribute names in lower case, values as written

    // "type/subtype".
    QString mimeType() const { return type + u'/' + subtype; }
    std::optional<QString> parameter(const QString& lowerCaseName) const;

    // Throws FormatError when the text does not have that form.
    static MediaType parse(const QString& text);
};

} // namespace orvella
