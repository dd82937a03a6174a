/*
 * Checks passphrase key derivation, sealing with AES-256 in GCM mode, and recovery codes, partly
 * against published answers and partly by round trips with random keys. A function whose name ends
 * in _data fills a table, and its namesake without the suffix runs once per row and reads the
 * columns with QFETCH. Failure takes three forms: bad derivation parameters throw through the
 * future, a box that does not open throws SyncWrongKeyException, and a bad recovery code gives an
 * empty optional. The class has no fields, so the tests can run in any order.
 */
#include "services/crypto/sync_crypto.h"

#include <QRegularExpression>
#include <QTest>

using namespace orvella;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}
QString box(const QByteArray& raw) {
    // Sealed boxes travel as base64 text, so tests that start from raw bytes pass them through
    // here before opening them.
    return QString::fromLatin1(raw.toBase64());
}

} // namespace

class TestSyncCrypto : public QObject {
    Q_OBJECT

private slots:
    void argon2idKnownAnswers_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QByteArray>("expected");
        // The Argon2 reference implementation's own Argon2id v1.3 vectors.
        QTest::newRow("m=2^16 t=2 p=1")
            << "password" << QByteArray("somesalt") << "m=65536,t=2,p=1"
            << hex("09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
        QTest::newRow("m=2^8 t=2 p=1")
            << "password" << QByteArray("somesalt") << "m=256,t=2,p=1"
            << hex("9dfeb910e80bad0311fee20f9c0e2b12c17987b4cac90c2ef54d5b3021c68bfe");
        // The pairs stand in another order here, p first, so the parser has to go by name and not
        // by position.
        QTest::newRow("m=2^8 t=2 p=2")
            << "password" << QByteArray("somesalt") << "p=2,m=256,t=2"
            << hex("6d093c501fd5999645e0ea3bf620d7b8be7fd2db59c20d9fff9539da2bf57037");
        QTest::newRow("t=1") << "password" << QByteArray("somesalt") << "m=65536,t=1,p=1"
                             << hex("f6a5adc1ba723dddef9b5ac1d464e180fcd9dffc9d1cbf76cca2fed795d9ca98");
        QTest::newRow("t=4") << "password" << QByteArray("somesalt") << "m=65536,t=4,p=1"
                             << hex("9025d48e68ef7395cca9079da4c4ec3affb3c8911fe4f86d1a2520856f63172c");
        QTest::newRow("other password")
            << "differentpassword" << QByteArray("somesalt") << "m=65536,t=2,p=1"
            << hex("0b84d652cf6b0c4beaef0dfe278ba6a80df6696281d7e0d2891b817d8c458fde");
        QTest::newRow("other salt")
            << "password" << QByteArray("diffsalt") << "m=65536,t=2,p=1"
            << hex("bdf32b05ccc42eb15d58fd19b1f856b113da1e9a5874fdcc544308565aa8141c");
    }

    void argon2idKnownAnswers() {
        QFETCH(QString, password);
        QFETCH(QByteArray, salt);
        QFETCH(QString, params);
        QFETCH(QByteArray, expected);
        // result() blocks until the derivation is done and rethrows an exception stored in the
        // future, so a refusal would also fail the row.
        QCOMPARE(SyncCrypto::keyFromPassphrase(password, salt, params).result(), expected);
    }

    void passphraseKeyUsesUtf8AndDefaults() {
        // A random salt will do, because the keys are compared only with one another and not with
        // a fixed answer.
        const QByteArray salt = SyncCrypto::randomBytes(16);
        const QByteArray withDefaults =
            SyncCrypto::keyFromPassphrase(QStringLiteral("päss"), salt, {}).result();
        QCOMPARE(withDefaults.size(), 32);
        QCOMPARE(
            SyncCrypto::keyFromPassphrase(QStringLiteral("päss"), salt, SyncCrypto::defaultParams).result(),
            withDefaults);
        // The passphrases differ only in the dots of one letter, so equal keys would mean that the
        // letter was folded or lost before hashing.
        QVERIFY(SyncCrypto::keyFromPassphrase(QStringLiteral("pass"), salt, {}).result() != withDefaults);
    }

    void outOfBoundsParametersAreRefused_data() {
        QTest::addColumn<QString>("params");
        QTest::addColumn<int>("saltLength");
        QTest::newRow("no iterations") << "m=64,t=0,p=1" << 16;
        QTest::newRow("too many iterations") << "m=64,t=11,p=1" << 16;
        QTest::newRow("no lanes") << "m=64,t=1,p=0" << 16;
        QTest::newRow("too many lanes") << "m=256,t=1,p=17" << 16;
        // Argon2 counts memory in KiB and needs 8 per lane: four lanes ask for 32, and 31 falls
        // one short.
        QTest::newRow("memory below 8 per lane") << "m=31,t=1,p=4" << 16;
        // 1 GiB is 1024 * 1024 = 1048576 KiB, so this is one over. boundsEdgesAreAccepted takes
        // exactly 1048576.
        QTest::newRow("memory above 1 GiB") << "m=1048577,t=1,p=1" << 16;
        // Too large for 32 bits but not for a qint64. The number has to reach the bounds check: if
        // it were dropped as unreadable, the default of 19456 would take its place and the row
        // would not throw. The same holds for the negative value below.
        QTest::newRow("absurd memory") << "m=99999999999999,t=1,p=1" << 16;
        QTest::newRow("negative memory") << "m=-5,t=1,p=1" << 16;
        // The parameters are fine here, and only the salt is too short: 7 bytes are refused, while
        // 8 pass in boundsEdgesAreAccepted.
        QTest::newRow("short salt") << "m=64,t=1,p=1" << 7;
    }

    void outOfBoundsParametersAreRefused() {
        QFETCH(QString, params);
        QFETCH(int, saltLength);
        // This call stands outside the throwing check, so it must return normally even for bad
        // parameters. The refusal may surface only when the future is waited for.
        auto future =
            SyncCrypto::keyFromPassphrase(QStringLiteral("pw"), QByteArray(saltLength, 's'), params);
        QVERIFY_THROWS_EXCEPTION(SyncKdfParamsException, future.waitForFinished());
    }

    void boundsEdgesAreAccepted() {
        QVERIFY(SyncCrypto::withinBounds({8, 1, 1}, QByteArray(8, 's')));
        // The fields are m, t and p. Sixteen lanes need 8 * 16 = 128 KiB, so this is the least
        // memory for the most lanes, together with the most iterations. Each value is the last one
        // allowed before a refused row above.
        QVERIFY(SyncCrypto::withinBounds({128, 10, 16}, QByteArray(8, 's')));
        QVERIFY(SyncCrypto::withinBounds({1024 * 1024, 1, 1}, QByteArray(8, 's')));
    }

    void parseParams_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("m");
        QTest::addColumn<qint64>("t");
        QTest::addColumn<qint64>("p");
        QTest::newRow("written form") << "m=19456,t=2,p=1" << 19456LL << 2LL << 1LL;
        // Pairs that are missing keep their defaults, m=19456, t=2 and p=1. Malformed ones do the
        // same in the rows below, so parsing does not fail on them, and it is left to withinBounds
        // to refuse a number that was read.
        QTest::newRow("only t") << "t=3" << 19456LL << 3LL << 1LL;
        QTest::newRow("bad m and unknown name") << "m=abc,x=5" << 19456LL << 2LL << 1LL;
        QTest::newRow("empty") << "" << 19456LL << 2LL << 1LL;
        // The whole pair is dropped: t stays at its default of 2 and becomes neither 3 nor 4.
        QTest::newRow("two equals signs") << "t=3=4" << 19456LL << 2LL << 1LL;
        QTest::newRow("later pair wins") << "p=2,p=4" << 19456LL << 2LL << 4LL;
        QTest::newRow("names are case-sensitive") << "M=8,T=9" << 19456LL << 2LL << 1LL;
        QTest::newRow("names are not trimmed") << " m=8" << 19456LL << 2LL << 1LL;
        // The first row repeats the defaults and would pass even if its text were ignored. This
        // one differs from them in m, t and p.
        QTest::newRow("all set") << "m=64,t=1,p=4" << 64LL << 1LL << 4LL;
    }

    void parseParams() {
        QFETCH(QString, text);
        QFETCH(qint64, m);
        QFETCH(qint64, t);
        QFETCH(qint64, p);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(SyncCrypto::_parseParams(text), (KdfParams{m, t, p}));
    }

    // McGrew and Viega's GCM test cases 13, 14 and 16 (AES-256), laid out as sealed boxes.
    void gcmKnownAnswers_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("aad");
        QTest::addColumn<QByteArray>("plaintext");
        const QByteArray zeroKey(32, '\0');
        const QByteArray zeroIv(12, '\0');
        // A box is a 12-byte nonce, then the ciphertext, then a 16-byte tag. With nothing to
        // encrypt it has 12 + 0 + 16 = 28 bytes, the smallest box there can be.
        QTest::newRow("empty plaintext")
            << zeroKey << zeroIv + hex("530f8afbc74536b9a963b4f1c4cb738b") << QByteArray() << QByteArray();
        QTest::newRow("one zero block") << zeroKey
                                        << zeroIv + hex("cea7403d4d606b6e074ec5d3baf39d18"
                                                        "d0d1c8a799996bf0265b98b5d48ab919")
                                        << QByteArray() << QByteArray(16, '\0');
        // 60 bytes of plaintext are three blocks of 16 and one of 12, so this row also covers a
        // last block that is not full. The box has 12 + 60 + 16 = 88 bytes.
        QTest::newRow("with associated data")
            << hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308")
            << hex("cafebabefacedbaddecaf888"
                   "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                   "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
                   "76fc6ece0f4e1768cddf8853bb2d551b")
            << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2")
            << hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                   "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    }

    void gcmKnownAnswers() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, aad);
        QFETCH(QByteArray, plaintext);
        // _encrypt takes no nonce from its caller, so fixed vectors can be checked only in the
        // opening direction. sealAndOpen covers sealing by opening what was sealed.
        QCOMPARE(SyncCrypto::_decrypt(box(raw), key, aad), plaintext);
    }

    void sealAndOpen() {
        const QByteArray key = SyncCrypto::newDataKey();
        const QByteArray wrapping = SyncCrypto::randomBytes(32);
        const QString wrapped = SyncCrypto::wrapDataKey(key, wrapping);
        // The 32-byte key becomes 12 + 32 + 16 = 60 bytes, and base64 turns 60 bytes into 60 / 3 *
        // 4 = 80 characters without padding. A change in either number means that the stored
        // format has changed.
        QCOMPARE(wrapped.size(), 80);
        QCOMPARE(QByteArray::fromBase64(wrapped.toLatin1()).size(), 60);
        QCOMPARE(SyncCrypto::unwrapDataKey(wrapped, wrapping), key);

        // Some of these characters take two or three bytes in UTF-8, so the round trip also checks
        // the conversion to bytes and back.
        const QString item = QStringLiteral("{\"name\":\"Grüße ✓\"}");
        const QString sealed = SyncCrypto::encryptRequest(item, key, QStringLiteral("guid-1"));
        QVERIFY(sealed != SyncCrypto::encryptRequest(item, key, QStringLiteral("guid-1"))); // fresh nonce
        QCOMPARE(SyncCrypto::decryptRequest(sealed, key, QStringLiteral("guid-1")), item);
    }

    void wrongKeyOrDamagedBox_data() {
        QTest::addColumn<QString>("sealed");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("aad");
        const QByteArray key(32, 'k');
        const QByteArray aad("label");
        const QString good = SyncCrypto::_encrypt("secret text", key, aad);
        QByteArray tampered = QByteArray::fromBase64(good.toLatin1());
        // Bytes 0 to 11 are the nonce and the 11 bytes of text follow at 12 to 22, so index 14 is
        // inside the ciphertext. One flipped bit there must make the tag check fail.
        tampered[14] = char(tampered[14] ^ 0x01);
        QTest::newRow("wrong key") << good << QByteArray(32, 'x') << aad;
        QTest::newRow("wrong label") << good << key << QByteArray("other");
        QTest::newRow("tampered ciphertext") << box(tampered) << key << aad;
        // One byte less than the 28 that nonce and tag need by themselves, so the length has to be
        // checked before the box is split.
        QTest::newRow("27 bytes") << box(QByteArray(27, 'a')) << key << aad;
        QTest::newRow("empty") << QString() << key << aad;
        QTest::newRow("not base64") << QStringLiteral("%%%not base64%%%") << key << aad;
        // 16 bytes would be a proper key for AES-128. It must be refused here and not select the
        // weaker cipher.
        QTest::newRow("short key") << good << QByteArray(16, 'k') << aad;
    }

    void wrongKeyOrDamagedBox() {
        QFETCH(QString, sealed);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, aad);
        // A wrong key, a wrong label, damage and a short box end in the same exception, so a
        // caller cannot tell them apart by its type.
        QVERIFY_THROWS_EXCEPTION(SyncWrongKeyException, SyncCrypto::_decrypt(sealed, key, aad));
    }

    void boxesAreBoundToTheirUse() {
        const QByteArray key = SyncCrypto::newDataKey();
        const QString item = SyncCrypto::encryptRequest(QStringLiteral("{}"), key, QStringLiteral("guid-a"));
        // The key is the right one and only the guid differs, so the refusal comes from the
        // associated data. A box moved to another item does not open.
        QVERIFY_THROWS_EXCEPTION(SyncWrongKeyException,
                                 SyncCrypto::decryptRequest(item, key, QStringLiteral("guid-b")));
        // Here the key that wrapped the data key is also used to open the box as an item. It must
        // still fail, because a wrapped key and an item are sealed under different labels.
        const QString wrapped = SyncCrypto::wrapDataKey(SyncCrypto::newDataKey(), key);
        QVERIFY_THROWS_EXCEPTION(SyncWrongKeyException,
                                 SyncCrypto::decryptRequest(wrapped, key, QStringLiteral("guid-a")));
    }

    void itemWithBrokenUtf8IsRefused() {
        const QByteArray key = SyncCrypto::newDataKey();
        // encryptRequest takes a QString, so the broken bytes go in through _encrypt. 0xff and
        // 0xfe occur nowhere in valid UTF-8.
        const QString sealed = SyncCrypto::_encrypt("\xff\xfe", key, "g");
        QVERIFY_THROWS_EXCEPTION(SyncWrongKeyException,
                                 SyncCrypto::decryptRequest(sealed, key, QStringLiteral("g")));
    }

    void newRecoveryCodeShape() {
        // Eight groups of four characters and seven hyphens make 32 + 7 = 39. Each base32
        // character carries 5 bits, so a code holds 32 * 5 = 160 bits, or 20 bytes.
        static const QRegularExpression shape(QStringLiteral("^[A-Z2-7]{4}(-[A-Z2-7]{4}){7}$"));
        for (int i = 0; i < 20; ++i) {
            const QString code = SyncCrypto::newRecoveryCode();
            QCOMPARE(code.size(), 39);
            QVERIFY2(shape.match(code).hasMatch(), qPrintable(code));
            QVERIFY(SyncCrypto::keyFromRecoveryCode(code).has_value());
        }
        QVERIFY(SyncCrypto::newRecoveryCode() != SyncCrypto::newRecoveryCode());
    }

    void recoveryKeyIsDigestOfTheSpelledBytes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("spelled");
        QTest::newRow("all zero bits") << "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA" << QByteArray(20, '\0');
        // In base32, "A" stands for 0 and "7" for 31, which is five one bits. These two rows are
        // the ends of the alphabet.
        QTest::newRow("all one bits") << "7777-7777-7777-7777-7777-7777-7777-7777" << QByteArray(20, '\xff');
        // "MZXW6YTB" spells "fooba" (RFC 4648's base32 example), four times over.
        QTest::newRow("rfc example") << "MZXW-6YTB-MZXW-6YTB-MZXW-6YTB-MZXW-6YTB"
                                     << QByteArray("foobafoobafoobafooba");
    }

    void recoveryKeyIsDigestOfTheSpelledBytes() {
        QFETCH(QString, code);
        QFETCH(QByteArray, spelled);
        // The key is the SHA-256 of the 20 decoded bytes and not of the typed characters, which is
        // why case and separators cannot change it.
        QCOMPARE(SyncCrypto::keyFromRecoveryCode(code),
                 QCryptographicHash::hash(spelled, QCryptographicHash::Sha256));
    }

    void recoveryCodeAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sameKey");
        const QString shown = QStringLiteral("MZXW-6YTB-ABCD-EFGH-IJKL-MNOP-QRST-UV23");
        QTest::newRow("lower case") << shown.toLower() << true;
        // replace and remove change the string they are called on, so these rows work on a copy of
        // the const `shown`.
        QTest::newRow("blanks") << QString(shown).replace(u'-', u' ') << true;
        QTest::newRow("no separators") << QString(shown).remove(u'-') << true;
        QTest::newRow("one missing") << shown.left(38) << false;
        // Base32 leaves out 0, 1, 8 and 9. They are refused and not read as the letters they
        // resemble.
        QTest::newRow("0 instead of a letter") << QString(shown).replace(0, 1, u'0') << false;
        QTest::newRow("1 instead of a letter") << QString(shown).replace(0, 1, u'1') << false;
        QTest::newRow("8 instead of a letter") << QString(shown).replace(0, 1, u'8') << false;
        QTest::newRow("9 instead of a letter") << QString(shown).replace(0, 1, u'9') << false;
        QTest::newRow("empty") << QString() << false;
    }

    void recoveryCodeAsTyped() {
        QFETCH(QString, typed);
        QFETCH(bool, sameKey);
        // Must be the same code as `shown` in the data function, or the rows that expect the same
        // key fail.
        const auto expected =
            SyncCrypto::keyFromRecoveryCode(QStringLiteral("MZXW-6YTB-ABCD-EFGH-IJKL-MNOP-QRST-UV23"));
        // Without this check, two empty results would compare equal below and the rows that expect
        // the same key would pass with nothing read.
        QVERIFY(expected.has_value());
        const auto key = SyncCrypto::keyFromRecoveryCode(typed);
        if (sameKey)
            QCOMPARE(key, expected);
        else
            QVERIFY(!key.has_value());
    }
};

// The .moc file is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSyncCrypto)
#include "tst_sync_crypto.moc"
