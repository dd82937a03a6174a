#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace orvella {

// File names as the system hands them over: bytes, mostly UTF-8. A byte that is not part of UTF-8 (a
// Latin-1 name from an old disk or archive) becomes the code unit U+DC00 plus the byte, so that the text
// still names the same file; encodeLocalPath gives the bytes back. Valid UTF-8 decodes as usual.
QString decodeLocalPath(QByteArrayView bytes);
QByteArray encodeLocalPath(QStringView path);

} // namespace orvella
