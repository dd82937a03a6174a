/*
 * Seals and opens text and keys with AES-256-GCM, and makes the keys for it: random ones, ones
 * derived from a passphrase with Argon2id, and ones hashed from a recovery code. Requests are
 * sealed under a data key, and that data key is itself sealed under a wrapping key, both through
 * _encrypt and _decrypt. Each box is bound to associated data, the request's guid or the fixed
 * wrap label, so it opens only with the same key and the same associated data. Nothing is kept
 * between calls; a box carries its own nonce and tag.
 */
#include "services/crypto/sync_crypto.h"

#include "models/utf8_text.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvella {

namespace {

constexpr int kKeyLength = 32;
// Nonce and tag lengths fix where _decrypt cuts a box apart, so changing either makes existing
// boxes unreadable.
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// 20 bytes are 160 bits, which is exactly 32 characters of 5 bits, so a code has no padding and no
// leftover bits.
constexpr int kRecoveryBytes = 20;
constexpr int kRecoveryChars = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("AES-GCM: cannot allocate a cipher context");
    return ctx;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}
// The mutable overload goes through data(), which detaches a shared QByteArray first, so writing
// through the pointer never alters another copy.
unsigned char* bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

QByteArray deriveArgon2id(const QString& passphrase, const QByteArray& salt, const KdfParams& params) {
    QByteArray password = passphrase.toUtf8();
    // Argon2's context takes non-const pointers, so it gets a private copy instead of the caller's
    // salt.
    QByteArray saltCopy = salt;
    QByteArray out(kKeyLength, '\0');
    argon2_context ctx{};
    ctx.out = bytes(out);
    ctx.outlen = kKeyLength;
    ctx.pwd = bytes(password);
    ctx.pwdlen = static_cast<uint32_t>(password.size());
    ctx.salt = bytes(saltCopy);
    ctx.saltlen = static_cast<uint32_t>(saltCopy.size());
    // The narrowing casts rely on withinBounds having run first, as keyFromPassphrase does.
    ctx.t_cost = static_cast<uint32_t>(params.t);
    ctx.m_cost = static_cast<uint32_t>(params.m);
    // The lane count is part of what Argon2 hashes and changes the key; the thread count only
    // affects speed.
    ctx.lanes = static_cast<uint32_t>(params.p);
    ctx.threads = static_cast<uint32_t>(params.p);
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, Argon2_id);
    // Wiped before the result code is checked, so the UTF-8 passphrase copy is cleared on the
    // failing path too.
    OPENSSL_cleanse(password.data(), static_cast<size_t>(password.size()));
    if (rc != ARGON2_OK)
        throw std::runtime_error(std::string("Argon2id: ") + argon2_error_message(rc));
    return out;
}

} // namespace

const QString SyncCrypto::defaultParams = QStringLiteral("m=19456,t=2,p=1");
const QByteArray SyncCrypto::keyWrapLabel = QByteArrayLiteral("orvella-sync-key-wrap-v1");

QByteArray SyncCrypto::randomBytes(int count) {
    QByteArray out(count, '\0');
    if (count > 0 && RAND_bytes(bytes(out), count) != 1)
        throw std::runtime_error("secure random source failed");
    return out;
}

QByteArray SyncCrypto::newDataKey() {
    return randomBytes(kKeyLength);
}

// Starts from the KdfParams defaults and overwrites what it can read; malformed pieces and unknown
// names are skipped, and a repeated name takes its last value. "m=65536,t=x" gives m 65536, t 2, p
// 1. Ranges are left to withinBounds.
KdfParams SyncCrypto::_parseParams(const QString& text) {
    KdfParams params;
    const QStringList pieces = text.split(u',');
    for (const QString& piece : pieces) {
        const QStringList pair = piece.split(u'=');
        if (pair.size() != 2)
            continue;
        bool ok = false;
        const qint64 value = pair[1].toLongLong(&ok);
        if (!ok)
            continue;
        if (pair[0] == u"m")
            params.m = value;
        else if (pair[0] == u"t")
            params.t = value;
        else if (pair[0] == u"p")
            params.p = value;
    }
    return params;
}

bool SyncCrypto::withinBounds(const KdfParams& params, const QByteArray& salt) {
    constexpr qint64 maxMemoryKiB = 1024 * 1024;
    // Argon2 needs at least 8 KiB per lane, so p=4 requires m of 32 or more; the upper limit is 1
    // GiB. p is checked before the multiplication, which keeps 8 * p from overflowing.
    return params.t >= 1 && params.t <= 10 && params.p >= 1 && params.p <= 16 && params.m >= 8 * params.p &&
           params.m <= maxMemoryKiB && salt.size() >= 8;
}

QFuture<QByteArray> SyncCrypto::keyFromPassphrase(const QString& passphrase, const QByteArray& salt,
                                                  const QString& params) {
    const KdfParams parsed = _parseParams(params);
    return QtConcurrent::run([passphrase, salt, parsed]() {
        // Checked inside the task so that a refusal travels through the future instead of being
        // thrown at the caller of this method.
        if (!withinBounds(parsed, salt))
            throw SyncKdfParamsException();
        return deriveArgon2id(passphrase, salt, parsed);
    });
}

QString SyncCrypto::_encrypt(const QByteArray& plaintext, const QByteArray& key,
                             const QByteArray& associatedData) {
    if (key.size() != kKeyLength)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    // GCM loses its protection if a nonce repeats under one key, so each call draws a new one;
    // sealing the same text twice gives different boxes.
    const QByteArray nonce = randomBytes(kNonceLength);
    QByteArray ciphertext(plaintext.size(), '\0');
    QByteArray tag(kTagLength, '\0');
    CipherContext ctx = newContext();
    int len = 0;
    // The order matters: cipher, nonce length, then key and nonce, then associated data (the call
    // with a null output), then the plaintext. The tag exists only after the final step.
    const bool ok =
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associatedData), int(associatedData.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), bytes(ciphertext), &len, bytes(plaintext), int(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), bytes(ciphertext) + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag.data()) == 1;
    if (!ok)
        throw std::runtime_error("AES-256-GCM encryption failed");
    // A 5-byte plaintext becomes 12 + 5 + 16 = 33 bytes, or 44 base64 characters.
    return QString::fromLatin1((nonce + ciphertext + tag).toBase64());
}

QByteArray SyncCrypto::_decrypt(const QString& box, const QByteArray& key, const QByteArray& associatedData) {
    const std::optional<QByteArray> raw = decodeBase64(box);
    // The shortest valid box is 28 bytes, a nonce and a tag around an empty ciphertext.
    if (!raw || raw->size() < kNonceLength + kTagLength || key.size() != kKeyLength)
        throw SyncWrongKeyException();
    const QByteArray nonce = raw->left(kNonceLength);
    const QByteArray ciphertext = raw->mid(kNonceLength, raw->size() - kNonceLength - kTagLength);
    QByteArray tag = raw->right(kTagLength);
    QByteArray plaintext(ciphertext.size(), '\0');
    CipherContext ctx = newContext();
    int len = 0;
    // The expected tag must be set before the final call, which compares it; until that succeeds
    // the decrypted bytes are unverified and must not be returned.
    const bool ok =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associatedData), int(associatedData.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &len, bytes(ciphertext), int(ciphertext.size())) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + len, &len) == 1;
    if (!ok)
        throw SyncWrongKeyException();
    return plaintext;
}

// The guid is authenticated but not stored in the box, so a box copied to a request with another
// guid fails to open.
QString SyncCrypto::encryptRequest(const QString& plaintext, const QByteArray& dataKey, const QString& guid) {
    return _encrypt(plaintext.toUtf8(), dataKey, guid.toUtf8());
}

QString SyncCrypto::decryptRequest(const QString& box, const QByteArray& dataKey, const QString& guid) {
    const QByteArray plaintext = _decrypt(box, dataKey, guid.toUtf8());
    std::optional<QString> text = decodeUtf8Strict(plaintext);
    // An authenticated box with broken UTF-8 is damaged data, not text to patch up.
    if (!text)
        throw SyncWrongKeyException();
    return *text;
}

QString SyncCrypto::wrapDataKey(const QByteArray& dataKey, const QByteArray& wrappingKey) {
    return _encrypt(dataKey, wrappingKey, keyWrapLabel);
}

QByteArray SyncCrypto::unwrapDataKey(const QString& box, const QByteArray& wrappingKey) {
    return _decrypt(box, wrappingKey, keyWrapLabel);
}

std::optional<QByteArray> SyncCrypto::decodeBase64(const QString& text) {
    // Characters outside Latin-1 become "?", which the strict decoder refuses like any other stray byte.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes to an empty array, not to none; _decrypt then refuses it as too short.
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString SyncCrypto::newRecoveryCode() {
    const QByteArray raw = randomBytes(kRecoveryBytes);
    QString encoded;
    quint32 buffer = 0;
    int bits = 0;
    for (char byte : raw) {
        buffer = (buffer << 8) | static_cast<quint8>(byte);
        bits += 8;
        // Bits left over wait for the next byte. 0xFF gives 31 ("7") and keeps 111; a following
        // 0x00 makes 11100000000, which gives 28 ("4"), 0 ("A") and keeps one bit.
        while (bits >= 5) {
            bits -= 5;
            encoded += QLatin1Char(kBase32Alphabet[(buffer >> bits) & 0x1F]);
        }
    }
    QStringList groups;
    for (int i = 0; i < encoded.size(); i += 4)
        groups << encoded.mid(i, 4);
    return groups.join(u'-');
}

std::optional<QByteArray> SyncCrypto::keyFromRecoveryCode(const QString& code) {
    QString cleaned;
    // Case, hyphens and spaces don't matter. The digits 0, 1, 8 and 9 are dropped too, so a code
    // with one typed in place of a letter comes out short and is refused below.
    for (QChar c : code.toUpper()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7'))
            cleaned += c;
    }
    if (cleaned.size() != kRecoveryChars)
        return std::nullopt;
    QByteArray raw;
    quint32 buffer = 0;
    int bits = 0;
    for (QChar c : cleaned) {
        // The filter above admits only characters of the alphabet, so strchr always finds one.
        const int index = int(std::strchr(kBase32Alphabet, char(c.unicode())) - kBase32Alphabet);
        buffer = (buffer << 5) | quint32(index);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            raw += char((buffer >> bits) & 0xFF);
        }
    }
    // Hashing turns the 20 decoded bytes into the 32 that AES-256 needs.
    return QCryptographicHash::hash(raw, QCryptographicHash::Sha256);
}

} // namespace orvella
