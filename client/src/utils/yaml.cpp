#include "utils/yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <vector>

namespace velloran::yaml {
namespace {

bool isDecimalInt(std::string_view s, size_t start) {
  if (start >= s.size()) return false;
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// std::stoll's reading without its exceptions: nothing for no number or one out of range.
std::optional<long long> toLongLong(std::string_view s, int base) {
  const std::string text(s);
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, base);
  if (errno == ERANGE || end == text.c_str()) return std::nullopt;
  if (static_cast<size_t>(end - text.c_str()) != text.size()) return std::nullopt;
  return v;
}

// std::stod's reading without its exceptions: nothing on overflow or underflow.
std::optional<double> toDouble(std::string_view s) {
  const std::string text(s);
  errno = 0;
  char *end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (errno == ERANGE || end == text.c_str()) return std::nullopt;
  return d;
}

// A plain scalar resolved by the core schema: null, a truth value or a number, or nothing
// when it stays text.
std::optional<Json> resolveNonText(std::string_view s) {
  // Most values are names and hosts: nothing below starts with another character.
  if (!s.empty() && !std::strchr("0123456789+-.~nNtTfF", s[0])) return std::nullopt;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Json(nullptr);
  if (s == "true" || s == "True" || s == "TRUE") return Json(true);
  if (s == "false" || s == "False" || s == "FALSE") return Json(false);
  const size_t signLen = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (isDecimalInt(s, signLen)) {
    if (auto v = toLongLong(s, 10)) return Json(static_cast<std::int64_t>(*v));
    return std::nullopt;  // out of range: the text stays
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
    if (s.find_first_of("+- ") != std::string_view::npos) return std::nullopt;
    if (auto v = toLongLong(s.substr(2), s[1] == 'x' ? 16 : 8)) return Json(static_cast<std::int64_t>(*v));
    return std::nullopt;
  }
  // [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
  size_t i = signLen;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  bool exponent = false;
  if (digits > 0 && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
    if (expDigits > 0) {
      exponent = true;
      i = j;
    }
  }
  if (digits > 0 && i == s.size() && (dot || exponent)) {
    if (auto d = toDouble(s); d && std::isfinite(*d)) return Json(*d);
  }
  return std::nullopt;
}


Json resolvePlainScalar(std::string_view s) {
  if (auto value = resolveNonText(s)) return std::move(*value);
  return Json(std::string(s));
}

// The plain scalars yaml-cpp reports as null events rather than as text.
bool isNullWord(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

Json marker() { return Json::binary({}); }

// Builds JSON from a parser's events. Anchors are numbered by the caller, from 1; 0 is none.
class JsonBuilder {
 public:
  using Anchor = unsigned;

  explicit JsonBuilder(qint64 budget) : remaining_(budget) {}

  void scalar(std::string_view value, bool quoted, Anchor anchor) {
    if (anchor == 0 && !stack_.empty() && stack_.back().isMap && !stack_.back().haveKey) {
      // A key is kept as its raw text; only whether it is text matters, no value is built.
      complete(Json(), quoted || !resolveNonText(value), value, 1, anchor);
      return;
    }
    Json v = quoted ? Json(std::string(value)) : resolvePlainScalar(value);
    const bool text = v.is_string();
    complete(std::move(v), text, value, 1, anchor);
  }
  // An empty node or a null word; as a key of the document's own map it is named "null".
  void null(Anchor anchor) { complete(Json(nullptr), false, "null", 1, anchor); }
  void alias(Anchor anchor) {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end() || it->second.second > remaining_) {
      complete(marker(), false, "", 1, 0);
      return;
    }
    remaining_ -= it->second.second;
    const Json &value = it->second.first;
    const std::string_view raw = value.is_string() ? std::string_view(value.get_ref<const std::string &>()) : "";
    complete(value, value.is_string(), raw, it->second.second, 0, false);
  }
  void startSequence(Anchor anchor) { open(false, anchor); }
  void startMap(Anchor anchor) { open(true, anchor); }
  void end() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.isMap && !f.poisoned) {
      if (mapSizeHint_.size() <= stack_.size()) mapSizeHint_.resize(stack_.size() + 1, 0);
      mapSizeHint_[stack_.size()] = std::min<size_t>(f.value.size(), kMaxSizeHint);
    }
    // Non-text keys make an entry unreadable; the document's own map does not matter.
    const bool bad = f.poisoned || (f.nonTextKey && !stack_.empty());
    complete(bad ? marker() : std::move(f.value), false, "", f.size, f.anchor, !bad);
  }

  std::optional<Json> &root() { return root_; }

 private:
  struct Frame {
    Json value;
    bool isMap;
    Anchor anchor;
    qint64 size = 1;
    bool poisoned = false;  // too deep: children are dropped
    bool haveKey = false;
    bool nonTextKey = false;
    std::string key;
  };

  void open(bool isMap, Anchor anchor) {
    Frame f{isMap ? Json::object() : Json::array(), isMap, anchor};
    if (stack_.size() >= kMaxDepth || (!stack_.empty() && stack_.back().poisoned)) f.poisoned = true;
    // The entries of a list are maps of about the same size: room for as many keys as the
    // last map at this depth had saves regrowing each one key by key.
    if (isMap && !f.poisoned && stack_.size() < mapSizeHint_.size()) {
      f.value.get_ref<Json::object_t &>().reserve(mapSizeHint_[stack_.size()]);
    }
    stack_.push_back(std::move(f));
  }

  void complete(Json value, bool isText, std::string_view raw, qint64 size, Anchor anchor, bool charge = true) {
    if (charge && size == 1 && --remaining_ < 0) value = marker();
    if (anchor != 0) anchors_[anchor] = {value, size};
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame &parent = stack_.back();
    if (parent.poisoned) return;
    parent.size += size;
    if (!parent.isMap) {
      parent.value.push_back(std::move(value));
      return;
    }
    if (!parent.haveKey) {
      parent.haveKey = true;
      parent.key.assign(raw);
      if (!isText) parent.nonTextKey = true;
      return;
    }
    parent.haveKey = false;
    // A repeated key keeps its place and takes the later value.
    auto &object = parent.value.get_ref<Json::object_t &>();
    auto [it, inserted] = object.emplace(std::move(parent.key), std::move(value));
    if (!inserted) it->second = std::move(value);
  }

  static constexpr size_t kMaxDepth = 64;
  static constexpr size_t kMaxSizeHint = 32;
  qint64 remaining_;
  std::optional<Json> root_;
  std::vector<Frame> stack_;
  std::vector<size_t> mapSizeHint_;  // by depth
  std::unordered_map<Anchor, std::pair<Json, qint64>> anchors_;
};

qint64 budgetFor(std::string_view text) { return 8 * static_cast<qint64>(text.size()) + 100'000; }

// yaml-cpp refuses a document with a node this deep; libyaml is held to the same.
constexpr size_t kRefusedDepth = 500;

class LibyamlParser {
 public:
  explicit LibyamlParser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char *>(text.data()), text.size());
  }
  ~LibyamlParser() {
    if (haveEvent_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  LibyamlParser(const LibyamlParser &) = delete;
  LibyamlParser &operator=(const LibyamlParser &) = delete;

  // The next event, valid until the next call; nullptr on a syntax error.
  const yaml_event_t *next() {
    if (haveEvent_) yaml_event_delete(&event_);
    haveEvent_ = yaml_parser_parse(&parser_, &event_) != 0;
    return haveEvent_ ? &event_ : nullptr;
  }

 private:
  yaml_parser_t parser_;
  yaml_event_t event_;
  bool haveEvent_ = false;
};

std::string_view textOf(const yaml_char_t *s) {
  return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
}

// yaml-cpp's events into the builder. It numbers anchors from 1 itself; quoted and block
// scalars carry the tag "!".
class YamlCppEvents final : public YAML::EventHandler {
 public:
  explicit YamlCppEvents(JsonBuilder *builder) : builder_(builder) {}

  void OnDocumentStart(const YAML::Mark &) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark &, YAML::anchor_t anchor) override {
    if (builder_) builder_->null(anchor);
  }
  void OnAlias(const YAML::Mark &, YAML::anchor_t anchor) override {
    if (builder_) builder_->alias(anchor);
  }
  void OnScalar(const YAML::Mark &, const std::string &tag, YAML::anchor_t anchor, const std::string &value) override {
    if (builder_) builder_->scalar(value, tag == "!" || tag == YAML_STR_TAG, anchor);
  }
  void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    if (builder_) builder_->startSequence(anchor);
  }
  void OnSequenceEnd() override {
    if (builder_) builder_->end();
  }
  void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    if (builder_) builder_->startMap(anchor);
  }
  void OnMapEnd() override {
    if (builder_) builder_->end();
  }

 private:
  JsonBuilder *builder_;  // none: the events are dropped
};

}  // namespace

bool holdsMarker(const Json &value) {
  if (value.is_binary()) return true;
  if (value.is_array() || value.is_object()) {
    for (const auto &item : value) {
      if (holdsMarker(item)) return true;
    }
  }
  return false;
}

std::optional<Json> readWithLibyaml(std::string_view text) {
  LibyamlParser parser(text);
  JsonBuilder builder(budgetFor(text));
  // Anchors by name, each definition numbered anew: an alias names the latest one.
  std::unordered_map<std::string, JsonBuilder::Anchor> anchors;
  JsonBuilder::Anchor lastAnchor = 0;
  auto define = [&](const yaml_char_t *name) -> JsonBuilder::Anchor {
    if (!name) return 0;
    anchors[std::string(textOf(name))] = ++lastAnchor;
    return lastAnchor;
  };
  int documents = 0;
  size_t depth = 0;  // open collections
  for (;;) {
    const yaml_event_t *event = parser.next();
    if (!event) return std::nullopt;
    switch (event->type) {
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1) return std::nullopt;
        break;
      case YAML_STREAM_END_EVENT:
        if (documents != 1) return std::nullopt;
        return std::move(builder.root());
      case YAML_ALIAS_EVENT: {
        if (depth + 1 >= kRefusedDepth) return std::nullopt;
        const auto found = anchors.find(std::string(textOf(event->data.alias.anchor)));
        if (found == anchors.end()) return std::nullopt;
        builder.alias(found->second);
        break;
      }
      case YAML_SCALAR_EVENT: {
        if (depth + 1 >= kRefusedDepth) return std::nullopt;
        const auto &s = event->data.scalar;
        const std::string_view value(reinterpret_cast<const char *>(s.value), s.length);
        const JsonBuilder::Anchor anchor = define(s.anchor);
        const std::string_view tag = textOf(s.tag);
        if (!s.tag && s.style == YAML_PLAIN_SCALAR_STYLE && isNullWord(value)) {
          builder.null(anchor);
        } else {
          // An explicit tag decides alone: "!" and "!!str" keep the text, any other is resolved.
          const bool quoted = s.tag ? (tag == "!" || tag == YAML_STR_TAG) : s.style != YAML_PLAIN_SCALAR_STYLE;
          builder.scalar(value, quoted, anchor);
        }
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
        if (++depth >= kRefusedDepth) return std::nullopt;
        builder.startSequence(define(event->data.sequence_start.anchor));
        break;
      case YAML_MAPPING_START_EVENT:
        if (++depth >= kRefusedDepth) return std::nullopt;
        builder.startMap(define(event->data.mapping_start.anchor));
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth;
        builder.end();
        break;
      default:
        break;
    }
  }
}

std::optional<Json> readWithYamlCpp(std::string_view text) {
  // The parser reads the text in place.
  struct TextBuffer final : std::streambuf {
    explicit TextBuffer(std::string_view text) {
      char *begin = const_cast<char *>(text.data());
      setg(begin, begin, begin + text.size());
    }
  } buffer(text);
  std::istream in(&buffer);
  try {
    YAML::Parser parser(in);
    JsonBuilder builder(budgetFor(text));
    YamlCppEvents events(&builder);
    // Never more than two calls: some malformed texts make the parser report empty documents
    // without end.
    if (!parser.HandleNextDocument(events)) return std::nullopt;
    YamlCppEvents rest(nullptr);
    if (parser.HandleNextDocument(rest)) return std::nullopt;
    return std::move(builder.root());
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::optional<Json> readSingleDocument(std::string_view text) {
  if (auto document = readWithLibyaml(text)) return document;
  return readWithYamlCpp(text);
}

}  // namespace velloran::yaml
