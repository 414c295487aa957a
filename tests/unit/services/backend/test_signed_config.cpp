/*
 * Tests the checks a signed configuration must pass before its payload is used, along with the
 * Ed25519 and XOR/base64 code beneath them. Envelopes are built with the signing tool's own
 * functions from key pairs made at run time, then changed in one respect and given to
 * verifySignedConfig as text. Where a change touches signed data, the envelope is often signed
 * again, so that the rejection has to come from the rule under test and not from a broken
 * signature. Other cases keep the old signature on purpose to show that it no longer fits.
 */
#include <QtTest>

#include "../../../tools/velloran-sign/signing.h"
#include "services/backend/config_encryption.h"
#include "services/backend/remote_config_service.h"
#include "utils/ed25519.h"

using namespace velloran;
using Env = nlohmann::ordered_json;

namespace {

// Fifteen bytes long; the last check in encryptionRoundTripAndFallbacks relies on this length to
// make the key wrap at the sixteenth byte.
const QByteArray kXorKey = "testxorkeyabcde";

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

}  // namespace

class TestSignedConfig : public QObject {
  Q_OBJECT

  testsign::KeyPair keys_ = testsign::generateKeyPair();
  // Trusted as rc2, while keys_ is trusted as rc1. Two different trusted keys are needed to show
  // that kid selects the key and that the keys are not simply tried in turn.
  testsign::KeyPair otherKeys_ = testsign::generateKeyPair();

  // A null rc1Key means the good key; an empty but non-null string is used as given. The empty-key
  // test depends on that difference.
  RemoteConfigSettings settings(const QString &rc1Key = {}) const {
    RemoteConfigSettings s;
    s.trustedKeys["rc1"] = rc1Key.isNull() ? QString::fromLatin1(keys_.publicKey.toBase64()) : rc1Key;
    s.trustedKeys["rc2"] = QString::fromLatin1(otherKeys_.publicKey.toBase64());
    s.xorKey = kXorKey;
    return s;
  }

  // Signs with the rc1 key. With default fields the envelope carries kid "rc1", channel "stable"
  // and issued_at 1700000000, values which other tests spell out.
  Env envelope(const QByteArray &payload = R"({"config_version":3,"domains":["https://a.test"]})",
               testsign::EnvelopeFields f = {}) const {
    return testsign::envelope(keys_.seed, payload, kXorKey, f);
  }

  // Re-signs env after its members were changed, so only the change under test differs.
  void resign(Env &env, const QByteArray &seed) const {
    // The signature is made from kid, channel, issued_at and payload as they now stand. Each get
    // throws if the member has another JSON type, so cases that put a wrong type in one of these
    // members cannot be signed again.
    const auto msg = testsign::signedMessage(QByteArray::fromStdString(env["kid"].get<std::string>()),
                                             QByteArray::fromStdString(env["channel"].get<std::string>()),
                                             env["issued_at"].get<qint64>(),
                                             QByteArray::fromStdString(env["payload"].get<std::string>()));
    env["sig"] = testsign::sign(seed, msg).toBase64().toStdString();
  }

  // dump writes no extra white space and ordered_json keeps member order, so the text length is
  // predictable for the size tests.
  static QString text(const Env &env) { return QString::fromStdString(env.dump()); }

 private Q_SLOTS:
  // RFC 8032 section 7.1, tests 1-3.
  void rfc8032Vectors_data() {
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::newRow("test 1") << hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
                            << hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
                            << QByteArray()
                            << hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                   "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    QTest::newRow("test 2") << hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
                            << hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
                            << hex("72")
                            << hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                   "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    QTest::newRow("test 3") << hex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7")
                            << hex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025")
                            << hex("af82")
                            << hex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                                   "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
  }
  void rfc8032Vectors() {
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    // The secret is the 32-byte seed from which the public key is derived, so this checks key
    // derivation before signing.
    QCOMPARE(testsign::keyPairFromSeed(secret).publicKey, publicKey);
    QCOMPARE(testsign::sign(secret, message), signature);
    QVERIFY(ed25519Verify(publicKey, message, signature));
    // Flips the lowest bit of each of the 64 bytes in turn, covering both halves of the signature.
    for (int i = 0; i < signature.size(); ++i) {
      QByteArray bad = signature;
      bad[i] = static_cast<char>(bad[i] ^ 0x01);
      QVERIFY2(!ed25519Verify(publicKey, message, bad), qPrintable(QString("signature byte %1").arg(i)));
    }
    QVERIFY(!ed25519Verify(publicKey, message + 'x', signature));
    // Inputs one byte short, 31 for the key and 63 for the signature, must give false instead of
    // being read past their end.
    QVERIFY(!ed25519Verify(publicKey.left(31), message, signature));
    QVERIFY(!ed25519Verify(publicKey, message, signature.left(63)));
  }

  void everyByteOfTheSignedMessageIsCovered() {
    const Env env = envelope();
    // The message is rebuilt from literal values, not from the envelope, so the test also fails if
    // the envelope signs other defaults than these.
    const QByteArray msg = testsign::signedMessage("rc1", "stable", 1'700'000'000,
                                                   QByteArray::fromStdString(env["payload"].get<std::string>()));
    const QByteArray sig = QByteArray::fromBase64(QByteArray::fromStdString(env["sig"].get<std::string>()));
    QVERIFY(ed25519Verify(keys_.publicKey, msg, sig));
    for (int i = 0; i < msg.size(); ++i) {
      QByteArray bad = msg;
      // The flip of a single bit at every position shows that kid, channel, issued_at, payload and
      // whatever separates them are all bound by the signature.
      bad[i] = static_cast<char>(bad[i] ^ 0x20);
      QVERIFY2(!ed25519Verify(keys_.publicKey, bad, sig), qPrintable(QString("message byte %1").arg(i)));
    }
  }

  void acceptsAGoodEnvelope() {
    RemoteConfigService service(settings());
    const auto result = service.verifySignedConfig(text(envelope()), 0);
    QVERIFY(result);
    QCOMPARE(result->issuedAt, qint64(1'700'000'000));
    QCOMPARE(result->payload["config_version"].get<int>(), 3);
    // The second trusted key works as well.
    Env env = envelope();
    // Both steps are needed: changing kid alone would leave a signature made with rc1's key, which
    // is the "kid swapped" case below.
    env["kid"] = "rc2";
    resign(env, otherKeys_.seed);
    QVERIFY(service.verifySignedConfig(text(env), 0));
  }

  void rejects_data() {
    QTest::addColumn<QString>("change");
    for (const char *c :
         {"format", "format missing", "v as text", "v 2", "v 1.0", "kid unknown", "kid upper case", "kid number",
          "kid too long", "channel beta", "channel upper case", "issued_at 1.0", "issued_at text",
          "issued_at negative", "issued_at 2^53", "payload bad character", "payload empty", "payload number",
          "sig url-safe", "sig unpadded", "sig 63 bytes", "sig tampered", "payload tampered",
          "issued_at tampered", "kid swapped", "signed by other key", "payload is a list",
          "payload not json", "payload not utf-8", "not an object", "not json", "missing sig"}) {
      QTest::newRow(c) << QString(c);
    }
  }
  void rejects() {
    QFETCH(QString, change);
    RemoteConfigService service(settings());
    Env env = envelope();
    auto payloadOf = [](const QByteArray &plain) { return testsign::obfuscate(plain, kXorKey).toStdString(); };
    QString body;
    // Neither format nor v is passed to signedMessage by resign, so the existing signature still
    // fits and the field checks themselves have to reject these cases.
    if (change == "format") env["format"] = "velloran-signed-config2";
    if (change == "format missing") env.erase("format");
    if (change == "v as text") env["v"] = "1";
    if (change == "v 2") env["v"] = 2;
    // The JSON library keeps 1.0 as a floating-point number and writes it as "1.0", so this tests
    // the number's type and not its value.
    if (change == "v 1.0") env["v"] = 1.0;
    if (change == "kid unknown") {
      env["kid"] = "rc9";
      // Signed correctly for the new kid, so the unknown name is the only thing wrong.
      resign(env, keys_.seed);
    }
    if (change == "kid upper case") {
      env["kid"] = "RC1";
      resign(env, keys_.seed);
    }
    if (change == "kid number") env["kid"] = 1;
    if (change == "kid too long") env["kid"] = std::string(33, 'a');
    if (change == "channel beta" || change == "channel upper case") {
      env["channel"] = change == "channel beta" ? "beta" : "Stable";
      resign(env, keys_.seed);
    }
    if (change == "issued_at 1.0") env["issued_at"] = 1.0;
    if (change == "issued_at text") env["issued_at"] = "1700000000";
    if (change == "issued_at negative") {
      env["issued_at"] = -1;
      resign(env, keys_.seed);
    }
    if (change == "issued_at 2^53") {
      // 2^53 is the first value out of range; issuedAtBoundsAndMinimum accepts 2^53 - 1, and
      // together they fix the upper bound.
      env["issued_at"] = qint64(9'007'199'254'740'992);
      resign(env, keys_.seed);
    }
    if (change == "payload bad character") {
      // Four characters long, a valid base64 length, so only the "-" can be the reason for the
      // rejection.
      env["payload"] = "ab-c";
      resign(env, keys_.seed);
    }
    if (change == "payload empty") {
      env["payload"] = "";
      resign(env, keys_.seed);
    }
    if (change == "payload number") env["payload"] = 5;
    if (change == "sig url-safe") {
      // Find a signature whose standard form uses "+" or "/", then write it URL-safe.
      for (qint64 t = 1; !QByteArray::fromStdString(env["sig"].get<std::string>()).contains('+') &&
                         !QByteArray::fromStdString(env["sig"].get<std::string>()).contains('/');
           ++t) {
        // Ed25519 gives the same signature for the same message, so the time has to change on each
        // pass to get a new one.
        env["issued_at"] = t;
        resign(env, keys_.seed);
      }
      const QByteArray sig = QByteArray::fromStdString(env["sig"].get<std::string>());
      QVERIFY(service.verifySignedConfig(text(env), 0));  // the same bytes pass in standard form
      env["sig"] = QByteArray(sig).replace('+', '-').replace('/', '_').toStdString();
    }
    if (change == "sig unpadded") {
      std::string sig = env["sig"].get<std::string>();
      // 64 bytes leave one byte over after 21 groups of three, so the base64 form has 88
      // characters and ends in "==".
      QVERIFY(sig.ends_with("=="));
      env["sig"] = sig.substr(0, sig.size() - 2);
    }
    if (change == "sig 63 bytes") {
      // 63 bytes encode to 84 characters without padding. The text is proper base64, so it is the
      // decoded length that must be refused.
      env["sig"] = QByteArray::fromBase64(QByteArray::fromStdString(env["sig"].get<std::string>()))
                       .left(63)
                       .toBase64()
                       .toStdString();
    }
    if (change == "sig tampered") {
      QByteArray sig = QByteArray::fromBase64(QByteArray::fromStdString(env["sig"].get<std::string>()));
      sig[10] = static_cast<char>(sig[10] ^ 0x04);
      env["sig"] = sig.toBase64().toStdString();
    }
    if (change == "payload tampered") {
      // A well-formed payload that differs only in its config_version, under the signature of the
      // old one.
      env["payload"] = payloadOf(R"({"config_version":4,"domains":["https://a.test"]})");
    }
    if (change == "issued_at tampered") env["issued_at"] = qint64(1'700'000'001);
    if (change == "kid swapped") env["kid"] = "rc2";  // signed by rc1's key
    if (change == "signed by other key") resign(env, testsign::generateKeyPair().seed);
    if (change == "payload is a list") {
      // Correctly signed and valid JSON, but the top level must be an object.
      env["payload"] = payloadOf("[1,2]");
      resign(env, keys_.seed);
    }
    if (change == "payload not json") {
      env["payload"] = payloadOf("hello");
      resign(env, keys_.seed);
    }
    if (change == "payload not utf-8") {
      // The byte 0xff never occurs in UTF-8, so this payload decodes from base64 and then fails as
      // text.
      env["payload"] = payloadOf("{\"a\":\"\xff\"}");
      resign(env, keys_.seed);
    }
    if (change == "missing sig") env.erase("sig");
    // The text is made only after the member changes; the two cases that follow damage the text
    // itself.
    body = text(env);
    if (change == "not an object") body = "[" + body + "]";
    if (change == "not json") body.chop(1);
    QVERIFY(!service.verifySignedConfig(body, 0));
  }

  void issuedAtBoundsAndMinimum_data() {
    QTest::addColumn<qint64>("issuedAt");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("zero") << qint64(0) << qint64(0) << true;
    QTest::newRow("2^53 - 1") << qint64(9'007'199'254'740'991) << qint64(0) << true;
    // The minimum is inclusive: an envelope as old as the minimum passes, so the same
    // configuration can be accepted again, while 499 against 500 is refused.
    QTest::newRow("equal to minimum") << qint64(500) << qint64(500) << true;
    QTest::newRow("below minimum") << qint64(499) << qint64(500) << false;
  }
  void issuedAtBoundsAndMinimum() {
    QFETCH(qint64, issuedAt);
    QFETCH(qint64, minimum);
    QFETCH(bool, accepted);
    RemoteConfigService service(settings());
    testsign::EnvelopeFields f;
    f.issuedAt = issuedAt;
    QCOMPARE(service.verifySignedConfig(text(envelope(R"({})", f)), minimum).has_value(), accepted);
  }

  void trustedKeyMustBe32Bytes() {
    // The key text is valid base64 but decodes to 31 bytes. The envelope is good, so only the
    // trusted key can cause the refusal.
    RemoteConfigService shortKey(settings(QString::fromLatin1(keys_.publicKey.left(31).toBase64())));
    QVERIFY(!shortKey.verifySignedConfig(text(envelope()), 0));
    RemoteConfigService emptyKey(settings(QStringLiteral("")));
    QVERIFY(!emptyKey.verifySignedConfig(text(envelope()), 0));
  }

  // The body limit counts UTF-16 units of the decoded text, not bytes or code points.
  void bodySizeBoundary_data() {
    QTest::addColumn<QString>("filler");
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ascii at limit") << "x" << 0 << true;
    QTest::newRow("ascii one over") << "x" << 1 << false;
    QTest::newRow("two-byte characters at limit") << QString::fromUtf8("é") << 0 << true;
    QTest::newRow("two-byte characters one over") << QString::fromUtf8("é") << 1 << false;
    QTest::newRow("surrogate pairs at limit") << QString::fromUtf8("😀") << 0 << true;
  }
  void bodySizeBoundary() {
    QFETCH(QString, filler);
    QFETCH(int, extra);
    QFETCH(bool, accepted);
    RemoteConfigService service(settings());
    Env env = envelope();
    // The empty member is added before measuring, so base already counts its name, quotes and
    // comma, and each unit of filler then adds exactly one.
    env["note"] = "";
    const qint64 base = text(env).size();
    const qint64 room = RemoteConfigService::kMaxBodyChars - base + extra;
    QString note;
    while (note.size() + filler.size() <= room) note += filler;
    // Fills what is left when the filler does not fit evenly: a surrogate pair takes two units, so
    // an odd room leaves one to fill.
    note += QString(room - note.size(), u'x');
    env["note"] = note.toStdString();
    const QString body = text(env);
    // Confirms that the text has the intended length before the verdict is judged. A change in
    // escaping would show up here and not as a puzzling wrong verdict.
    QCOMPARE(body.size(), RemoteConfigService::kMaxBodyChars + extra);
    QCOMPARE(service.verifySignedConfig(body, 0).has_value(), accepted);
  }

  void payloadSizeBoundary_data() {
    QTest::addColumn<int>("payloadChars");
    QTest::addColumn<bool>("accepted");
    // 262144 characters stand for 196608 plain bytes. Base64 length grows in steps of four, so
    // 262148 is the nearest larger size that can be tested.
    QTest::newRow("at limit") << 262'144 << true;
    QTest::newRow("next base64 length over") << 262'148 << false;
  }
  void payloadSizeBoundary() {
    QFETCH(int, payloadChars);
    QFETCH(bool, accepted);
    RemoteConfigService service(settings());
    // A plain text of 3n bytes obfuscates to exactly 4n base64 characters.
    const QByteArray head = R"({"config_version":1,"pad":")";
    const int plainBytes = payloadChars / 4 * 3;
    // The 2 leaves room for the closing quote and brace. At the limit that gives 196608 - 27 - 2 =
    // 196579 filler bytes.
    const QByteArray plain = head + QByteArray(plainBytes - head.size() - 2, 'p') + "\"}";
    const Env env = envelope(plain);
    QCOMPARE(int(env["payload"].get<std::string>().size()), payloadChars);
    QCOMPARE(service.verifySignedConfig(text(env), 0).has_value(), accepted);
  }

  void encryptionRoundTripAndFallbacks() {
    const ConfigEncryption enc(kXorKey);
    // The Chinese characters take three bytes each in UTF-8, so the round trip also shows that the
    // XOR works on bytes and not on characters.
    const QString plain = QString::fromUtf8(R"({"name":"节点","n":1})");
    const QString obfuscated = enc.encrypt(plain);
    QVERIFY(ConfigEncryption::isEncrypted(obfuscated));
    QVERIFY(!ConfigEncryption::isEncrypted(plain));
    QCOMPARE(enc.decryptStrict(obfuscated), std::optional<QString>(plain));
    QCOMPARE(enc.smartDecrypt(obfuscated), plain);
    QCOMPARE(enc.smartDecrypt(plain), plain);
    // Not base64, unpadded base64, and bytes that are not UTF-8 after the XOR.
    for (const QString &bad : {QStringLiteral("not base64!"), obfuscated.left(obfuscated.size() - 1),
                               QString::fromLatin1(testsign::obfuscate("\xc3\x28", kXorKey))}) {
      // decryptStrict reports failure with an empty optional, while decrypt and smartDecrypt give
      // the input back unchanged; a caller that must notice bad input needs the strict one.
      QVERIFY(!enc.decryptStrict(bad));
      QCOMPARE(enc.decrypt(bad), bad);
      QCOMPARE(enc.smartDecrypt(bad), bad);
    }
    // The key position runs over the whole text: byte 15 uses key byte 0 again.
    const QByteArray sixteen = "0123456789abcdef";
    QCOMPARE(enc.decryptStrict(QString::fromLatin1(testsign::obfuscate(sixteen, kXorKey))),
             std::optional<QString>(QString::fromLatin1(sixteen)));
  }
};

QTEST_GUILESS_MAIN(TestSignedConfig)
#include "test_signed_config.moc"
