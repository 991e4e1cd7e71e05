#include "model/motion/page.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace model::motion::page {

namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Plain text: valid UTF-8, control characters as spaces, bounded length.
std::string plain(std::string_view raw) {
  std::string out;
  out.reserve(std::min(raw.size(), kMaxTextBytes));
  std::size_t at = 0;
  while (at < raw.size()) {
    char32_t c = base::decode_utf8(raw, at);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = U' ';
    std::string piece;
    base::append_utf8(piece, c);
    if (out.size() + piece.size() > kMaxTextBytes) break;
    out += piece;
  }
  return out;
}

std::string text(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_string() ? plain(v->get_ref<const std::string&>()) : std::string();
}

// A finite number; `fallback` for anything else.
double number(const json& object, const char* key, double fallback = 0.0) {
  const json* v = member(object, key);
  if (!v || !v->is_number()) return fallback;
  const double d = v->get<double>();
  return std::isfinite(d) ? d : fallback;
}

bool flag(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

double finite_or_zero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

std::optional<std::int64_t> index_of(const json& entry) {
  const json* v = member(entry, "index");
  if (!v || !v->is_number()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  const double d = std::trunc(v->get<double>());
  if (std::isnan(d)) return std::nullopt;
  if (d >= 9223372036854775808.0) return kMax;
  if (d < -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(d);
}

std::vector<std::string> properties_of(const json& entry) {
  std::vector<std::string> out;
  const json* list = member(entry, "properties");
  if (!list || !list->is_array()) return out;
  for (const json& item : *list) {
    if (out.size() == kMaxListItems) break;
    out.push_back(item.is_string() ? plain(item.get_ref<const std::string&>()) : std::string());
  }
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::vector<PageKeyframe> keyframes_of(const json& entry) {
  std::vector<PageKeyframe> out;
  const json* list = member(entry, "keyframes");
  if (!list || !list->is_array()) return out;
  for (const json& item : *list) {
    if (out.size() == kMaxListItems) break;
    PageKeyframe k;
    k.offset = number(item, "offset");
    k.easing = text(item, "easing");
    if (const json* props = member(item, "props"); props && props->is_object()) {
      for (const auto& [name, value] : props->items()) {
        if (k.props.size() == kMaxListItems) break;
        k.props.emplace_back(plain(name), value.is_string()
                                              ? plain(value.get_ref<const std::string&>())
                                              : std::string());
      }
    }
    out.push_back(std::move(k));
  }
  return out;
}

std::string entry_key(const json& entry) {
  const std::string kind = text(entry, "kind");
  if (kind == "css-transition") return fmt::format("{}|{}", kind, text(entry, "selector"));
  const json* parent = member(entry, "parent");
  const json* parent_selector = parent ? member(*parent, "selector") : nullptr;
  const std::string sel = parent_selector && parent_selector->is_string()
                              ? plain(parent_selector->get_ref<const std::string&>())
                              : text(entry, "selector");
  const std::string name = text(entry, "name");
  if (kind == "css-animation" && !name.empty()) return fmt::format("{}|{}|{}", kind, sel, name);
  return fmt::format("{}|{}|{}|{}", kind, sel, name, joined(properties_of(entry), ","));
}

AnimationTarget target_of(const json& entry) {
  AnimationTarget t;
  t.index = index_of(entry);
  t.selector = text(entry, "selector");
  t.label = element_label(entry);
  t.extra = number(entry, "extra");
  if (text(entry, "timeline") == "document") {
    t.start = finite_or_zero(number(entry, "offset") + number(entry, "delay"));
    const double iterations = number(entry, "iterations", 1.0);
    const double duration = number(entry, "duration");
    if (iterations > 0.0) {
      t.length = finite_or_zero(iterations * duration);
    } else if (iterations < 0.0) {
      t.length = duration;
      t.infinite = true;
    }
  } else if (const json* range = member(entry, "range"); range && range->is_object()) {
    const double from = number(*range, "from");
    t.start = from;
    t.length = finite_or_zero(std::max(number(*range, "to") - from, 0.0));
  }
  return t;
}

// Even spacing of the starts, or 0.
double stagger_of(std::vector<double> starts) {
  if (starts.size() < 2) return 0.0;
  std::sort(starts.begin(), starts.end());
  const double step = starts[1] - starts[0];
  if (!(step > 0.0)) return 0.0;
  for (std::size_t i = 2; i < starts.size(); ++i) {
    if (!(std::abs(starts[i] - starts[i - 1] - step) < 0.5)) return 0.0;
  }
  return step;
}

PageAnimation group_of(const std::vector<const json*>& entries, std::string key) {
  const json& first = *entries.front();
  PageAnimation a;
  a.key = std::move(key);

  std::unordered_set<std::string> distinct;
  for (const json* e : entries) {
    const std::string selector = text(*e, "selector");
    distinct.insert(selector);
    a.selectors.push_back(selector);
  }
  const std::size_t n = distinct.size();
  if (n == 1) {
    a.label = element_label(first);
  } else if (const std::string cls = text(first, "cls"); !cls.empty()) {
    const json* parent = member(first, "parent");
    const std::string parent_tag = parent ? text(*parent, "tag") : std::string();
    a.label = fmt::format("{}{}.{} × {}", parent_tag, parent_tag.empty() ? "" : " ", cls, n);
  } else {
    a.label = fmt::format("{} × {}", text(first, "tag"), n);
  }

  a.kind = text(first, "kind");
  a.trigger = text(first, "trigger");
  a.name = text(first, "name");
  a.easing = text(first, "easing");
  a.timeline = text(first, "timeline") == "document" ? "document" : "scroll";
  std::unordered_set<std::string> seen;
  for (const json* e : entries) {
    for (std::string& p : properties_of(*e)) {
      if (seen.insert(p).second) a.properties.push_back(std::move(p));
    }
  }
  a.detail = joined(a.properties, ", ");
  if (a.kind == "css-transition") a.name = a.detail;
  a.keyframes = keyframes_of(first);
  a.potential = flag(first, "potential");

  std::vector<double> starts;
  bool any = false;
  for (const json* e : entries) {
    AnimationTarget t = target_of(*e);
    a.start = any ? std::min(a.start, t.start) : t.start;
    a.end = std::max(a.end, finite_or_zero(t.start + t.length));
    a.infinite = a.infinite || t.infinite;
    starts.push_back(t.start);
    any = true;
    a.targets.push_back(std::move(t));
  }
  if (text(first, "timeline") == "document") {
    a.delay = number(first, "delay");
    a.duration = number(first, "duration");
  }
  if (a.timeline != "scroll") a.stagger = stagger_of(std::move(starts));
  return a;
}

}  // namespace

PageMotion PageMotion::from_scan(const json& report) {
  PageMotion out;
  const json* animations = member(report, "animations");
  if (!animations || !animations->is_array()) return out;

  out.held = flag(report, "held");
  out.time = number(report, "time");
  out.truncated = flag(report, "truncated");
  out.reduced_rule = flag(report, "reducedRule");
  out.reduced = flag(report, "reduced");
  out.url = text(report, "url");
  if (const json* scroll = member(report, "scroll"); scroll && scroll->is_object()) {
    out.scroll_y = number(*scroll, "y");
    out.scroll_max = number(*scroll, "max");
    out.viewport = number(*scroll, "viewport");
  }

  // Grouped through a hash map: linear in the number of entries.
  std::vector<std::pair<std::string, std::vector<const json*>>> groups;
  std::unordered_map<std::string, std::size_t> group_index;
  std::size_t read = 0;
  for (const json& entry : *animations) {
    if (read == kMaxEntries) {
      out.truncated = true;
      break;
    }
    ++read;
    if (!entry.is_object()) continue;
    std::string key = fmt::format("{}|{}", entry_key(entry), text(entry, "timeline"));
    const auto [it, added] = group_index.try_emplace(key, groups.size());
    if (added) groups.emplace_back(std::move(key), std::vector<const json*>{});
    groups[it->second].second.push_back(&entry);
  }
  for (auto& [key, entries] : groups) out.animations.push_back(group_of(entries, std::move(key)));

  if (const json* gsap = member(report, "gsap"); gsap && gsap->is_object()) {
    const json* count = member(*gsap, "count");
    const bool counted = count && count->is_number_integer() &&
                         (count->is_number_unsigned() ? count->get<std::uint64_t>() > 0
                                                      : count->get<std::int64_t>() > 0);
    if (counted) {
      const double start = number(*gsap, "start");
      const double end = number(*gsap, "end");
      PageAnimation a;
      a.key = "gsap";
      a.label = "GSAP timeline";
      a.detail = fmt::format("{} tweens", count->dump());
      a.kind = "gsap";
      a.timeline = "document";
      a.trigger = "script";
      a.targets.push_back(
          AnimationTarget{std::nullopt, {}, {}, 0.0, start, finite_or_zero(end - start), false});
      a.start = start;
      a.end = end;
      a.duration = finite_or_zero(end - start);
      out.animations.push_back(std::move(a));
    }
  }

  std::stable_partition(out.animations.begin(), out.animations.end(),
                        [](const PageAnimation& a) { return a.timeline != "scroll"; });
  std::optional<double> end;
  for (const PageAnimation& a : out.animations) {
    if (a.timeline != "scroll") end = end ? std::max(*end, a.end) : a.end;
  }
  out.end = end.value_or(0.0);
  return out;
}

const PageAnimation* PageMotion::find(const PageMotion& motion, std::string_view key) {
  for (const PageAnimation& a : motion.animations) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

std::string PageMotion::lead_trigger_label(const PageMotion& motion) {
  if (motion.animations.empty()) return {};
  for (const PageAnimation& a : motion.animations) {
    if (a.timeline != "scroll") return trigger_label(a.trigger);
  }
  return trigger_label(motion.animations.front().trigger);
}

bool has_time_driven_animation(const PageMotion& motion) {
  return std::any_of(motion.animations.begin(), motion.animations.end(),
                     [](const PageAnimation& a) { return a.timeline != "scroll"; });
}

std::string trigger_label(std::string_view trigger) {
  if (trigger.empty()) return {};
  if (trigger == "load") return "On load";
  if (trigger == "hover") return "On hover";
  if (trigger == "focus" || trigger == "focus-within" || trigger == "focus-visible") {
    return "On focus";
  }
  if (trigger == "scroll") return "On scroll";
  if (trigger == "active") return "On press";
  if (trigger == "script") return "From a script";
  return "On change";
}

std::string element_label(const json& entry) {
  const std::string tag = text(entry, "tag");
  if (const std::string id = text(entry, "id"); !id.empty()) return fmt::format("{}#{}", tag, id);
  if (const std::string cls = text(entry, "cls"); !cls.empty()) {
    return fmt::format("{}.{}", tag, cls);
  }
  return tag;
}

std::string seconds_text(double ms) {
  const double seconds = std::isfinite(ms) && ms > 0.0 ? ms / 1000.0 : 0.0;
  return fmt::format("{:.2f} s", seconds);
}

}  // namespace model::motion::page
