// The libyaml reader on any bytes: no fault, leak or runaway, and a document it reads reads
// back the same from its own value written out as YAML flow text (every string quoted, every
// other scalar plain), which holds the core schema and the builder to one meaning.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utils/yaml.h"

using namespace velloran;

namespace {

// One code point of valid UTF-8 (the reader only hands out valid UTF-8).
char32_t nextCodePoint(const std::string &s, size_t &i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += extra + 1;
  return cp;
}

void writeQuoted(const std::string &s, std::string &out) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const char32_t cp = nextCodePoint(s, i);
    char escape[16];
    if (cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\') {
      out += static_cast<char>(cp);
      continue;
    }
    if (cp < 0x100) std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(cp));
    else if (cp < 0x10000) std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(cp));
    else std::snprintf(escape, sizeof escape, "\\U%08X", unsigned(cp));
    out += escape;
  }
  out += '"';
}

void write(const Json &v, std::string &out) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: {
      char number[40];
      std::snprintf(number, sizeof number, "%.17g", v.get<double>());
      out += number;
      // Without a point or an exponent it would read back as an integer.
      if (std::string_view(number).find_first_of(".e") == std::string_view::npos) out += ".0";
      return;
    }
    case Json::value_t::string:
      writeQuoted(v.get_ref<const std::string &>(), out);
      return;
    case Json::value_t::array: {
      out += '[';
      const char *separator = "";
      for (const Json &item : v) {
        out += separator;
        write(item, out);
        separator = ", ";
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      // Explicit keys: a key may be longer than the 1024 characters of a simple one.
      out += '{';
      const char *separator = "";
      for (auto it = v.begin(); it != v.end(); ++it) {
        out += separator;
        out += "? ";
        writeQuoted(it.key(), out);
        out += ": ";
        write(it.value(), out);
        separator = ", ";
      }
      out += '}';
      return;
    }
    default:
      std::abort();  // markers are never written
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const auto document = yaml::readWithLibyaml(text);
  if (!document || yaml::holdsMarker(*document)) return 0;
  std::string written;
  write(*document, written);
  const auto again = yaml::readWithLibyaml(written);
  const std::string first = dumpJson(*document);
  const std::string second = again ? dumpJson(*again) : "<refused>";
  if (first != second) {
    std::fprintf(stderr, "read:    %s\nwritten: %s\nreread:  %s\n", first.c_str(), written.c_str(), second.c_str());
    std::abort();
  }
  return 0;
}
