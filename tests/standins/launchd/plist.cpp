/*
 * Turns an XML property list into a tree of PlistValue nodes. readPlist opens the file, steps into
 * the plist element and hands its first child to readValue, which fills in scalars itself and
 * passes containers to readChildren, which calls readValue again for each child. All share one
 * forward-only reader, so each must consume exactly its own element. The first failure sets
 * `error`, which must not be null, and ends the read without a partial tree.
 */
#include "plist.h"

#include <QFile>
#include <QXmlStreamReader>

namespace velloran::standin {

// With duplicate keys the first in file order wins. The pointer refers into `entries`, so changing
// that vector can invalidate it.
const PlistValue* PlistValue::find(const std::string& key) const {
  for (const auto& [name, value] : entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

namespace {

bool readValue(QXmlStreamReader& xml, PlistValue* out, std::string* error);

bool readChildren(QXmlStreamReader& xml, PlistValue* out, std::string* error) {
  std::string pendingKey;
  bool haveKey = false;
  while (xml.readNextStartElement()) {
    // Inside an array, a key element falls through to readValue, which rejects it as unsupported.
    if (out->type == PlistValue::Type::Dictionary && xml.name() == u"key") {
      if (haveKey) {
        *error = "two keys in a row";
        return false;
      }
      pendingKey = xml.readElementText().toStdString();
      haveKey = true;
      continue;
    }
    PlistValue value;
    if (!readValue(xml, &value, error)) return false;
    if (out->type == PlistValue::Type::Dictionary) {
      if (!haveKey) {
        *error = "dictionary value without a key";
        return false;
      }
      out->entries.emplace_back(pendingKey, std::move(value));
      // Each key serves one value: key, string, string fails at the second string.
      haveKey = false;
    } else {
      out->items.push_back(std::move(value));
    }
  }
  if (haveKey) {
    *error = "key without a value: " + pendingKey;
    return false;
  }
  return true;
}

bool readValue(QXmlStreamReader& xml, PlistValue* out, std::string* error) {
  const auto name = xml.name();
  if (name == u"string") {
    out->type = PlistValue::Type::String;
    out->text = xml.readElementText().toStdString();
  } else if (name == u"integer") {
    out->type = PlistValue::Type::Integer;
    bool ok = false;
    // Surrounding whitespace is accepted, so " 42 " gives 42; empty or out-of-range text clears
    // `ok`.
    out->integer = xml.readElementText().trimmed().toLongLong(&ok);
    if (!ok) {
      *error = "bad integer";
      return false;
    }
  } else if (name == u"true" || name == u"false") {
    out->type = PlistValue::Type::Boolean;
    out->boolean = name == u"true";
    xml.skipCurrentElement();
  } else if (name == u"array") {
    out->type = PlistValue::Type::Array;
    return readChildren(xml, out, error);
  } else if (name == u"dict") {
    out->type = PlistValue::Type::Dictionary;
    return readChildren(xml, out, error);
  } else {
    *error = "unsupported element " + name.toString().toStdString();
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<PlistValue> readPlist(const std::string& path, std::string* error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    *error = "cannot open " + path;
    return nullptr;
  }
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != u"plist") {
    *error = "not a property list";
    return nullptr;
  }
  if (!xml.readNextStartElement()) {
    *error = "empty property list";
    return nullptr;
  }
  auto value = std::make_unique<PlistValue>();
  if (!readValue(xml, value.get(), error)) return nullptr;
  // Malformed XML also ends the loop in readChildren, so a truncated array looks complete until
  // this check.
  if (xml.hasError()) {
    *error = xml.errorString().toStdString();
    return nullptr;
  }
  return value;
}

}  // namespace velloran::standin
