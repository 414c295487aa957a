// velloran-sign keygen <private-key-file> <public-key-file>
// velloran-sign sign <private-key-file> <payload.json> <envelope-out> [--kid ID] [--channel NAME]
//               [--issued-at N] [--xor-key KEY]
// velloran-sign obfuscate <plain-in> <obfuscated-out> [--xor-key KEY]
//
// Key files hold base64 text: the 32-byte private seed (written mode 0600) and the 32-byte
// public key, which is what the client takes as a trusted key.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "signing.h"

namespace {

QTextStream err(stderr);

// With secret set, the mode is narrowed between opening and writing, while the file is still
// empty, so owner-only access is asked for before the first seed byte goes in.
bool writeFile(const QString &path, const QByteArray &data, bool secret = false) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (secret) f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return f.write(data) == data.size();
}

// nullopt means the file could not be opened; an empty file comes back as an empty array, so
// callers test the optional and not the bytes.
std::optional<QByteArray> readFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

// Takes the word after the first match of name. A flag that stands last has no word after it, so
// "sign K P OUT --kid" yields the fallback.
QString option(const QStringList &args, const QString &name, const QString &fallback) {
  const int i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

int usage() {
  err << "usage: velloran-sign keygen PRIV PUB | sign PRIV PAYLOAD OUT [--kid ID] [--channel NAME] "
         "[--issued-at N] [--xor-key KEY] | obfuscate IN OUT [--xor-key KEY]\n";
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return usage();
  const QByteArray xorKey = option(args, "--xor-key", "velloranpayload").toUtf8();
  try {
    // The subcommand itself counts in the size, so two paths need at least 3 words. Too few words
    // match no branch and fall through to usage() and exit code 2.
    if (args[0] == "keygen" && args.size() >= 3) {
      const auto pair = velloran::testsign::generateKeyPair();
      // The seed is written first; if that fails, the || skips the public key file.
      if (!writeFile(args[1], pair.seed.toBase64() + '\n', true) ||
          !writeFile(args[2], pair.publicKey.toBase64() + '\n')) {
        err << "cannot write key files\n";
        return 1;
      }
      return 0;
    }
    if (args[0] == "sign" && args.size() >= 4) {
      const auto seedText = readFile(args[1]);
      const auto payload = readFile(args[2]);
      if (!seedText || !payload) {
        err << "cannot read input\n";
        return 1;
      }
      // keygen ends the text with a newline, hence trimmed(). fromBase64 skips characters outside
      // its alphabet, so the length check below is what catches damaged text, and sign() relies on
      // it because it hands OpenSSL a fixed length of 32.
      const QByteArray seed = QByteArray::fromBase64(seedText->trimmed());
      if (seed.size() != 32) {
        err << "private key file does not hold a 32-byte seed\n";
        return 1;
      }
      velloran::testsign::EnvelopeFields fields;
      fields.kid = option(args, "--kid", "rc1").toUtf8();
      fields.channel = option(args, "--channel", "stable").toUtf8();
      fields.issuedAt = option(args, "--issued-at", "1700000000").toLongLong();
      const auto env = velloran::testsign::envelope(seed, *payload, xorKey, fields);
      if (!writeFile(args[3], QByteArray::fromStdString(env.dump()))) {
        err << "cannot write envelope\n";
        return 1;
      }
      return 0;
    }
    if (args[0] == "obfuscate" && args.size() >= 3) {
      const auto plain = readFile(args[1]);
      if (!plain || !writeFile(args[2], velloran::testsign::obfuscate(*plain, xorKey))) {
        err << "cannot read or write\n";
        return 1;
      }
      return 0;
    }
  } catch (const std::exception &e) {
    err << e.what() << '\n';
    return 1;
  }
  return usage();
}
