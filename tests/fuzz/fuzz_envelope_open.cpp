// Opening encrypted exports with cheap key derivation. An even first byte: the rest is an envelope file,
// opened with the password "fuzz" when its cost is small. An odd one: the rest is the locked text,
// sealed here and opened again, which must read exactly as the same text read in the clear.
#include "fuzz_support.h"

#include "services/interchange/export_service.h"
#include "services/crypto/sync_crypto.h"

using namespace orvella;
using nlohmann::ordered_json;

namespace {

const QString password = QStringLiteral("fuzz");
const QString smallParams = QStringLiteral("m=8,t=1,p=1");
const QByteArray salt = QByteArrayLiteral("fuzz-salt-16byte");

QByteArray smallKey() {
    static const QByteArray key = [] {
        QFuture<QByteArray> future = SyncCrypto::keyFromPassphrase(password, salt, smallParams);
        fuzz::await(future);
        return future.result();
    }();
    return key;
}

// The opened document, or the message of the format error that refused it; wrong keys are expected only
// for envelopes that came from outside.
std::optional<ordered_json> open(const ordered_json& envelope, QString& refusal) {
    try {
        QFuture<ordered_json> future = ExportService::decrypt(envelope, password);
        fuzz::await(future);
        return future.result();
    } catch (const FormatError& e) {
        refusal = e.message();
    }
    return std::nullopt;
}

void openFile(const QString& text) {
    ordered_json envelope;
    try {
        envelope = ExportService::parse(text);
    } catch (const FormatError&) {
        return;
    }
    if (!ExportService::isEncrypted(envelope))
        return;
    const auto params = envelope.find("kdf_params");
    if (params != envelope.end() && params->is_string()) {
        const KdfParams cost = SyncCrypto::_parseParams(QString::fromStdString(params->get<std::string>()));
        if (cost.m > 1024 || cost.t > 2)
            return;
    } else if (params == envelope.end()) {
        return; // the default cost: too slow to fuzz
    }
    try {
        QString refusal;
        open(envelope, refusal);
    } catch (const SyncWrongKeyException&) {
    } catch (const SyncKdfParamsException&) {
    }
}

void sealAndOpen(const QByteArray& plaintext) {
    ordered_json envelope = ordered_json::object();
    envelope["format"] = "orvella-export-encrypted";
    envelope["version"] = 1;
    envelope["kdf"] = "argon2id";
    envelope["kdf_params"] = smallParams.toStdString();
    envelope["salt"] = salt.toBase64().toStdString();
    envelope["data"] = SyncCrypto::_encrypt(plaintext, smallKey(), ExportService::exportLabel).toStdString();

    const QString text = QString::fromUtf8(plaintext);
    std::optional<ordered_json> clear;
    try {
        clear = ExportService::parse(text);
    } catch (const FormatError&) {
    }
    QString refusal;
    const std::optional<ordered_json> opened = open(envelope, refusal);
    const bool validUtf8 = text.toUtf8() == plaintext;
    if (!validUtf8 || !clear) {
        fuzz::expect(!opened, "what does not read in the clear does not open");
        return;
    }
    if (ExportService::isEncrypted(*clear)) {
        fuzz::expect(!opened && refusal == ExportService::invalidFileMessage, "envelopes do not nest");
        return;
    }
    fuzz::expect(opened && *opened == *clear, "the opened document is the one sealed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzz::ensureApplication();
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0)
        openFile(QString::fromUtf8(rest));
    else
        sealAndOpen(rest);
    return 0;
}
