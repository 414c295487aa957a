#pragma once

#include "utils/json.h"

namespace velloran::test {

// The same document in every respect: kinds (an unsigned number is not a signed one), values,
// and the order of every key. Json's == compares numbers across kinds.
inline bool sameJson(const Json &a, const Json &b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key() || !sameJson(x.value(), y.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!sameJson(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace velloran::test
