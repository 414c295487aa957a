// A reader for XML property lists (the subset a LaunchDaemon uses).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velloran::standin {

struct PlistValue {
  enum class Type { String, Integer, Boolean, Array, Dictionary } type = Type::String;
  std::string text;
  std::int64_t integer = 0;
  bool boolean = false;
  std::vector<PlistValue> items;                            // Array
  std::vector<std::pair<std::string, PlistValue>> entries;  // Dictionary, in file order

  const PlistValue* find(const std::string& key) const;
};

// The top-level value of the file, or nullptr with `error` set.
std::unique_ptr<PlistValue> readPlist(const std::string& path, std::string* error);

}  // namespace velloran::standin
