#pragma once

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QString>

#include <optional>

namespace orvella {

// The key does not open the box: wrong passphrase, recovery code or password, or damaged data.
class SyncWrongKeyException : public QException {
public:
    const char* what() const noexcept override { return "the key does not open the sealed box"; }
    void raise() const override { throw *this; }
    SyncWrongKeyException* clone() const override { return new SyncWrongKeyException(*this); }
};

// Key-derivation parameters or salt outside the bounds we accept from files and servers.
class SyncKdfParamsException : public QException {
public:
    const char* what() const noexcept override { return "key-derivation parameters out of bounds"; }
    void raise() const override { throw *this; }
    SyncKdfParamsException* clone() const override { return new SyncKdfParamsException(*this); }
};

// Argon2id cost: memory in KiB, iterations, parallelism.
struct KdfParams {
    qint64 m = 19456;
    qint64 t = 2;
    qint64 p = 1;
    bool operator==(const KdfParams&) const = default;
};

// Encryption primitives of end-to-end encrypted sync, also used by encrypted export.
class SyncCrypto {
public:
    // The parameter text we always write.
    static const QString defaultParams;
    // Associated data of the data-key wrap. Fixed forever: changing it locks every account out.
    static const QByteArray keyWrapLabel;

    static QByteArray randomBytes(int count);
    static QByteArray newDataKey();

    // Argon2id v1.3 on a worker thread. The future fails with SyncKdfParamsException when the
    // parameters or the salt are out of bounds.
    static QFuture<QByteArray> keyFromPassphrase(const QString& passphrase, const QByteArray& salt,
                                                 const QString& params);
    static bool withinBounds(const KdfParams& params, const QByteArray& salt);
    static KdfParams _parseParams(const QString& text);

    // Sealed box: base64(nonce ‖ ciphertext ‖ tag) of AES-256-GCM.
    static QString _encrypt(const QByteArray& plaintext, const QByteArray& key,
                            const QByteArray& associatedData);
    // Throws SyncWrongKeyException on every failure.
    static QByteArray _decrypt(const QString& box, const QByteArray& key, const QByteArray& associatedData);

    static QString encryptRequest(const QString& plaintext, const QByteArray& dataKey, const QString& guid);
    static QString decryptRequest(const QString& box, const QByteArray& dataKey, const QString& guid);
    static QString wrapDataKey(const QByteArray& dataKey, const QByteArray& wrappingKey);
    static QByteArray unwrapDataKey(const QString& box, const QByteArray& wrappingKey);

    // Strict standard base64 (RFC 4648 alphabet); none for any other text.
    static std::optional<QByteArray> decodeBase64(const QString& text);

    static QString newRecoveryCode();
    static std::optional<QByteArray> keyFromRecoveryCode(const QString& code);
};

} // namespace orvella
