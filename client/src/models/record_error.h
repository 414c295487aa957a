#pragma once

#include <stdexcept>
#include <string>

namespace velloran {

// A back-end value of the wrong type or kind. Deliberately not an API exception: callers
// that only handle those treat it as an unknown error.
class RecordTypeError : public std::runtime_error {
 public:
  explicit RecordTypeError(const std::string &what) : std::runtime_error(what) {}
};

}  // namespace velloran
