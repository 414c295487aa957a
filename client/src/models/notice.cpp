/*
 * Builds an announcement from JSON that may use either of two sets of key names. Each text takes
 * the first non-null key, and input that is not an object is treated as an empty one. Only an
 * out-of-range creation time is rejected here.
 */
#include "models/notice.h"

#include <initializer_list>

#include "models/converters.h"
#include "models/record_error.h"
#include "models/strict_read.h"

namespace velloran {
namespace {

// The widest date range the app handles: ±8.64e12 s around the epoch.
constexpr std::int64_t kMaxEpochSeconds = 8'640'000'000'000;

// Only null moves on to the next key, so an empty title still wins over a headline. When all are
// null, the first key's null is returned; the key list must not be empty.
const Json &firstPresent(const Json &json, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const Json &v = strict::member(json, key);
    if (!v.is_null()) return v;
  }
  return strict::member(json, *keys.begin());
}

}  // namespace

Notice Notice::fromJson(const Json &json) {
  // A named local, because source and the references taken from it must stay valid throughout the
  // function.
  const Json empty = Json::object();
  const Json &source = json.is_object() ? json : empty;
  Notice n;
  n.id = convert::noticeToInt(firstPresent(source, {"id", "notice_id"}));
  const Json &title = firstPresent(source, {"title", "headline"});
  if (!title.is_null()) n.title = convert::textForm(title);
  const Json &content = firstPresent(source, {"content", "body"});
  if (!content.is_null()) n.content = convert::textForm(content);
  const Json &image = firstPresent(source, {"img_url", "image_url", "imgUrl"});
  if (!image.is_null()) {
    // Blank text leaves imageUrl unset, so a set value is never empty.
    const QString url = convert::textForm(image).trimmed();
    if (!url.isEmpty()) n.imageUrl = url;
  }
  const std::int64_t created = convert::noticeToInt(strict::member(source, "created_at"));
  if (created > kMaxEpochSeconds || created < -kMaxEpochSeconds) {
    throw RecordTypeError("created_at: outside the representable dates");
  }
  n.createdAt = QDateTime::fromSecsSinceEpoch(created).toLocalTime();
  return n;
}

bool Notice::hasDisplayContent() const { return !title.trimmed().isEmpty() || !content.trimmed().isEmpty(); }

}  // namespace velloran
