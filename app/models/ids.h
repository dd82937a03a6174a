#pragma once

#include <QString>

namespace orvella {

// A new record id: a random UUID version 4, lower-case, 36 characters with hyphens.
QString newId();

} // namespace orvella
