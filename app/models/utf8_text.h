#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace orvella {

// UTF-8 decoding for every text the program reads (files, database, network, JSON strings). A leading
// U+FEFF is kept: it belongs to the text (a name, a token, a body), while Qt's default decoders drop it.

// Invalid bytes become U+FFFD.
QString decodeUtf8(QByteArrayView bytes);

// None when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

} // namespace orvella
