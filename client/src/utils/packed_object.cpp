/*
 * Packs the members of a flat object into one memory block and reads them back as views or as
 * Json. A Builder gathers fixed-size entries in one buffer and the bytes of keys and values in
 * another; take() joins them behind an entry count. Entries refer to their bytes by offset, not by
 * pointer, so they stay right when the buffers grow or are copied. Views from find() point into
 * the block and must not outlive it.
 */
#include "utils/packed_object.h"

#include <cstring>

namespace velloran {

// Appends the key and sets the value's offset just behind it, so the caller must append the
// value's bytes next, before another add. Key "id" with text "7" in an empty builder gives key 0,
// keyLength 2, value 2, valueLength 1. The reference holds only until the next entry is added.
PackedObject::Entry &PackedObject::Builder::add(std::string_view key, Kind kind) {
  Entry &entry = entries_.emplace_back();
  entry.key = static_cast<std::uint32_t>(bytes_.size());
  entry.keyLength = static_cast<std::uint32_t>(key.size());
  entry.kind = kind;
  bytes_.append(key.data(), static_cast<qsizetype>(key.size()));
  entry.value = static_cast<std::uint32_t>(bytes_.size());
  return entry;
}

void PackedObject::Builder::text(std::string_view key, QStringView value) {
  Entry &entry = add(key, Kind::text);
  const qsizetype start = bytes_.size();
  // Makes room for one byte per UTF-16 unit, which is exact as long as the text is ASCII.
  bytes_.resize(start + value.size());
  char *out = bytes_.data() + start;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char16_t c = value[i].unicode();
    if (c >= 0x80) {
      // Rare: the whole value through Qt's encoder (lone surrogates written as it writes them).
      const QByteArray utf8 = value.toUtf8();
      // Drops the part already written, so the encoded text starts at the same offset: "aé" is
      // stored as 3 bytes.
      bytes_.resize(start);
      bytes_.append(utf8.constData(), utf8.size());
      entry.valueLength = static_cast<std::uint32_t>(utf8.size());
      return;
    }
    out[i] = static_cast<char>(c);
  }
  entry.valueLength = static_cast<std::uint32_t>(value.size());
}

void PackedObject::Builder::textUtf8(std::string_view key, std::string_view value) {
  Entry &entry = add(key, Kind::text);
  bytes_.append(value.data(), static_cast<qsizetype>(value.size()));
  entry.valueLength = static_cast<std::uint32_t>(value.size());
}

// A truth value lives in the entry itself and adds no value bytes.
void PackedObject::Builder::truth(std::string_view key, bool value) { add(key, Kind::boolean).truth = value; }

void PackedObject::Builder::integer(std::string_view key, std::int64_t value) {
  Entry &entry = add(key, Kind::integer);
  // Stored as the number's 8 raw bytes at whatever offset comes next, which may be unaligned;
  // valueOf() therefore copies them out with memcpy.
  bytes_.append(reinterpret_cast<const char *>(&value), sizeof value);
  entry.valueLength = sizeof value;
}

void PackedObject::Builder::unsignedInteger(std::string_view key, std::uint64_t value) {
  Entry &entry = add(key, Kind::unsignedInteger);
  bytes_.append(reinterpret_cast<const char *>(&value), sizeof value);
  entry.valueLength = sizeof value;
}

void PackedObject::Builder::null(std::string_view key) { add(key, Kind::null); }

void PackedObject::Builder::add(const FlatJsonMember &member) {
  switch (member.kind) {
    case Kind::null: return null(member.key);
    case Kind::boolean: return truth(member.key, member.truth);
    case Kind::integer: return integer(member.key, member.integer);
    // The member carries an unsigned value as int64 bits; the cast restores the number.
    case Kind::unsignedInteger: return unsignedInteger(member.key, static_cast<std::uint64_t>(member.integer));
    case Kind::text: return textUtf8(member.key, member.text);
  }
}

// Lays out count, entries and bytes in that order, the one count(), entries() and bytes() rely on.
// With two 20-byte entries the bytes begin at 4 + 40 = 44. Even an empty builder gives a block,
// with count 0, so the result tests true, unlike a default PackedObject. The builder is left empty
// and can be used again.
PackedObject PackedObject::Builder::take() {
  const std::uint32_t n = static_cast<std::uint32_t>(entries_.size());
  const size_t entryBytes = sizeof(Entry) * n;
  PackedObject out;
  out.block_ = std::make_unique_for_overwrite<char[]>(sizeof n + entryBytes + static_cast<size_t>(bytes_.size()));
  char *p = out.block_.get();
  std::memcpy(p, &n, sizeof n);
  if (n) std::memcpy(p + sizeof n, entries_.constData(), entryBytes);
  if (!bytes_.isEmpty()) std::memcpy(p + sizeof n + entryBytes, bytes_.constData(), static_cast<size_t>(bytes_.size()));
  entries_.clear();
  bytes_.clear();
  return out;
}

// Needs a block, as do entries(), bytes() and valueOf(); find() and toJson() test for one first.
std::uint32_t PackedObject::count() const {
  std::uint32_t n;
  std::memcpy(&n, block_.get(), sizeof n);
  return n;
}

// The entries sit after the count, which keeps them aligned: Entry holds nothing wider.
const PackedObject::Entry *PackedObject::entries() const {
  static_assert(alignof(Entry) <= sizeof(std::uint32_t));
  return reinterpret_cast<const Entry *>(block_.get() + sizeof(std::uint32_t));
}

const char *PackedObject::bytes() const {
  return block_.get() + sizeof(std::uint32_t) + sizeof(Entry) * count();
}

PackedObject::Value PackedObject::valueOf(const Entry &entry) const {
  Value v;
  v.key = std::string_view(bytes() + entry.key, entry.keyLength);
  v.kind = entry.kind;
  v.truth = entry.truth;
  const char *at = bytes() + entry.value;
  // Both integer kinds share the int64 field, and the kind tells how to read its bits.
  if (entry.kind == Kind::integer || entry.kind == Kind::unsignedInteger) std::memcpy(&v.integer, at, sizeof v.integer);
  else if (entry.kind == Kind::text) v.text = std::string_view(at, entry.valueLength);
  return v;
}

std::optional<PackedObject::Value> PackedObject::find(std::string_view key) const {
  if (!block_) return std::nullopt;
  const Entry *e = entries();
  const char *b = bytes();
  // Compares keys in place and decodes only the member that matches.
  for (std::uint32_t i = 0, n = count(); i < n; ++i) {
    if (std::string_view(b + e[i].key, e[i].keyLength) == key) return valueOf(e[i]);
  }
  return std::nullopt;
}

Json PackedObject::toJson() const {
  Json::object_t object;
  if (!block_) return Json(std::move(object));
  const Entry *e = entries();
  const std::uint32_t n = count();
  object.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Value v = valueOf(e[i]);
    object.emplace_back(std::string(v.key), flatJsonValue(v));
  }
  return Json(std::move(object));
}

}  // namespace velloran
