/*
 * Decodes UTF-8 bytes into QString, either replacing invalid bytes or refusing the whole text.
 */
#include "models/utf8_text.h"

#include <QStringDecoder>

namespace orvella {

namespace {

// Stateless makes a sequence cut off at the end an error, not input awaiting more bytes.
QStringDecoder keepingDecoder() {
    return QStringDecoder(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

} // namespace

QString decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder = keepingDecoder();
    return decoder.decode(bytes);
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    QStringDecoder decoder = keepingDecoder();
    // The assignment to QString runs the decoding, so hasError() must come after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace orvella
