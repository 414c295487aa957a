#pragma once

#include <optional>
#include <string_view>

#include "utils/json.h"

namespace velloran::yaml {

// One YAML document of a UTF-8 text as JSON. Plain scalars are resolved by the YAML 1.2 core
// schema (null, truth values, integers, fractions), quoted ones and those tagged "!" or "!!str"
// stay text. Entries nest a few levels at most and aliases can make a small text expand
// without bound, so a value nested deeper than 64 levels, past the budget of 8 nodes a byte
// plus 100,000, or aliasing an anchor not yet complete becomes a marker, and so does a map
// with a key that is not text (the document's own map aside).
//
// nullopt for no document or several, a syntax error, an alias of an anchor never defined,
// and a node nested 500 deep.
//
// libyaml reads the text. It refuses some text that yaml-cpp, the reader used before it, took
// (control characters, a key without its ":", anchor names beyond letters and digits, a quote
// left open at the end); such a text is read by yaml-cpp as before, so no subscription that
// gave nodes stops giving them.
std::optional<Json> readSingleDocument(std::string_view text);

// The two readers on their own, for tests and measurements.
std::optional<Json> readWithLibyaml(std::string_view text);
std::optional<Json> readWithYamlCpp(std::string_view text);

// Whether a value is or holds a marker.
bool holdsMarker(const Json &value);

}  // namespace velloran::yaml
