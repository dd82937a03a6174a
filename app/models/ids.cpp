/*
 * Makes record ids from Qt's random UUIDs, without the surrounding braces.
 */
#include "models/ids.h"

#include <QUuid>

namespace orvella {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace orvella
