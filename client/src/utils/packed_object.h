#pragma once

#include <QStringView>
#include <QVarLengthArray>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "utils/json.h"

namespace velloran {

// A flat JSON object of scalars (text, integers, truth values, null) in one block: what the
// parameters of a share link make, kept at one allocation where a Json object takes one per
// member and more. Keys keep their order; a builder writes each key once.
class PackedObject {
 public:
  using Kind = FlatJsonMember::Kind;
  // A member's value (and key), as views into the object.
  using Value = FlatJsonMember;

 private:
  struct Entry {
    std::uint32_t key = 0;  // offsets into the bytes
    std::uint32_t value = 0;
    std::uint32_t valueLength = 0;
    std::uint32_t keyLength = 0;
    Kind kind = Kind::null;
    bool truth = false;
  };

 public:

  class Builder {
   public:
    void text(std::string_view key, QStringView value);  // stored as UTF-8
    void textUtf8(std::string_view key, std::string_view value);
    void truth(std::string_view key, bool value);
    void integer(std::string_view key, std::int64_t value);
    void unsignedInteger(std::string_view key, std::uint64_t value);
    void null(std::string_view key);
    void add(const FlatJsonMember &member);
    PackedObject take();

   private:
    Entry &add(std::string_view key, Kind kind);
    QVarLengthArray<Entry, 16> entries_;
    QVarLengthArray<char, 512> bytes_;
  };

  PackedObject() = default;
  explicit operator bool() const { return block_ != nullptr; }

  std::optional<Value> find(std::string_view key) const;
  // The same object as Json, members in their order.
  Json toJson() const;

 private:
  // The block: the entry count, the entries, then the bytes of keys, texts and numbers.
  std::uint32_t count() const;
  const Entry *entries() const;
  const char *bytes() const;
  Value valueOf(const Entry &entry) const;
  std::unique_ptr<char[]> block_;
};

}  // namespace velloran
