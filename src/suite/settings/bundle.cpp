#include "suite/settings/bundle.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "project/util.hpp"
#include "suite/settings/presets.hpp"
#include "suite/settings/travelling.hpp"
#include "suite/util.hpp"

namespace suite::settings::bundle {
namespace fs = std::filesystem;
using nlohmann::json;
using store::SettingValue;

namespace {

constexpr std::string_view kNotSettings = "This isn't a Marqueline settings file.";
constexpr const char* kSections[] = {"documents", "frames"};

// Backups hold settings: private like the store's own files.
base::AtomicWriteOptions private_file() {
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return options;
}

bool lexists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::int64_t version_of(const json& top) {
  const auto v = top.find("version");
  if (v == top.end()) return 0;
  if (v->is_number_unsigned()) {
    const std::uint64_t u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return 0;
}

std::size_t group_rank(std::string_view group) {
  constexpr std::string_view kOrder[] = {"Preferences", "Shortcuts", "Workspace", "Swatches",
                                         "Presets"};
  for (std::size_t i = 0; i < std::size(kOrder); ++i)
    if (kOrder[i] == group) return i;
  return std::size(kOrder);
}

std::string stamp_of(std::time_t now) {
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct BackupName {
  std::string when;     // date, hyphen, time
  std::string counter;  // digits, "1" when none
  std::string name;
};

// "{prefix}-YYYYMMDD-HHMMSS[-n].json"; nothing for any other name.
std::optional<BackupName> backup_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".json")) return std::nullopt;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 5);
  if (rest.size() < 16 || rest[0] != '-' || rest[9] != '-') return std::nullopt;
  const std::string_view date = rest.substr(1, 8);
  const std::string_view time = rest.substr(10, 6);
  if (!all_digits(date) || !all_digits(time)) return std::nullopt;
  std::string_view counter = "1";
  if (rest.size() > 16) {
    if (rest[16] != '-' || !all_digits(rest.substr(17))) return std::nullopt;
    counter = rest.substr(17);
  }
  // Counters compare as numbers: leading zeros dropped, then by length.
  while (counter.size() > 1 && counter.front() == '0') counter.remove_prefix(1);
  return BackupName{std::string(rest.substr(1, 15)), std::string(counter), std::string(name)};
}

}  // namespace

SettingsBundle gather(const fs::path& folder, std::vector<std::string>& notes) {
  SettingsBundle out;
  for (auto& [key, value] : store::load(folder))
    if (travelling_row(key) != nullptr) out.settings.emplace(key, std::move(value));
  const fs::path presets_path = store::presets_file(folder);
  if (auto presets = presets::read(presets_path); presets)
    out.presets = std::move(*presets);
  else
    notes.push_back(
        fmt::format("Size presets aren't included: {} can't be read.", presets_path.string()));
  return out;
}

std::expected<std::string, std::string> export_bytes(const SettingsBundle& bundle,
                                                     std::string_view version) {
  json settings = json::object();
  for (const auto& [key, value] : bundle.settings) settings[key] = value.to_json();
  json top = json::object();
  top["format"] = "marqueline-settings";
  top["version"] = 1;
  top["app"] = std::string(version);
  top["settings"] = std::move(settings);
  if (bundle.presets)
    top["presets"] = bundle.presets->is_object() ? *bundle.presets : json::object();
  std::string out;
  try {
    project::util::write_pretty(top, out);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

std::expected<void, std::string> export_to_file(const fs::path& folder, const fs::path& target,
                                                std::string_view version,
                                                std::vector<std::string>& notes) {
  const SettingsBundle bundle = gather(folder, notes);
  auto bytes = export_bytes(bundle, version);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = base::atomic_write(target, *bytes, private_file()); !written)
    return std::unexpected(fmt::format("Could not write {}: {}", target.string(),
                                       base::error_code(written.error()).message()));
  return {};
}

std::expected<SettingsBundle, std::string> parse(std::string_view bytes, const RemapCheck& check) {
  const auto top = util::parse_json_object(bytes);
  if (!top) return std::unexpected(std::string(kNotSettings));
  const auto format = top->find("format");
  if (format == top->end() || !format->is_string() || *format != "marqueline-settings")
    return std::unexpected(std::string(kNotSettings));
  const std::int64_t version = version_of(*top);
  if (version >= 2)
    return std::unexpected(
        std::string("This file was made by a newer Marqueline. Update Marqueline to read it."));
  const auto settings = top->find("settings");
  if (settings == top->end() || !settings->is_object() || version != 1)
    return std::unexpected(std::string(kNotSettings));

  SettingsBundle out;
  std::size_t unreadable = 0;
  for (const auto& [key, record] : settings->items()) {
    if (travelling_row(key) == nullptr) {
      ++out.ignored;
      continue;
    }
    if (auto value = SettingValue::from_json(record))
      out.settings.insert_or_assign(key, std::move(*value));
    else
      ++unreadable;
  }
  if (const auto remaps = out.settings.find(store::kShortcutsKey); remaps != out.settings.end()) {
    if (const auto* text = std::get_if<store::Bytes>(&remaps->second.value); text && check) {
      if (auto reason = check(text->data)) {
        out.notes.push_back(fmt::format(
            "The remapped keys in this file don't hold together ({}), so your keys stay as they "
            "are.",
            *reason));
        out.settings.erase(remaps);
        out.kept_keys.emplace_back(store::kShortcutsKey);
      }
    }
  }
  if (const auto presets = top->find("presets"); presets != top->end() && presets->is_object())
    out.presets = presets::normalise(*presets);
  if (unreadable > 0)
    out.notes.push_back(
        fmt::format("{} setting(s) in the file couldn't be read and were skipped.", unreadable));
  return out;
}

// ---------------------------------------------------------------- import

std::string describe_value(std::string_view key, const SettingValue& value) {
  const auto* bytes = std::get_if<store::Bytes>(&value.value);
  if (key == "swatches") {
    std::size_t groups = 0;
    std::size_t colours = 0;
    if (bytes) {
      if (auto parsed = project::util::read_json_value(bytes->data); parsed && parsed->is_array()) {
        groups = parsed->size();
        for (const json& g : *parsed)
          if (g.is_object())
            if (const auto s = g.find("swatches"); s != g.end() && s->is_array())
              colours += s->size();
      }
    }
    return fmt::format("{} group(s), {} colour(s)", groups, colours);
  }
  if (key == store::kShortcutsKey) {
    if (bytes) {
      if (auto parsed = project::util::read_json_value(bytes->data);
          parsed && parsed->is_object() && !parsed->empty())
        return fmt::format("{} remapped", parsed->size());
    }
    return "none remapped";
  }
  if (const auto* list = std::get_if<std::vector<std::string>>(&value.value))
    return list->empty() ? "(empty)" : fmt::format("{}", fmt::join(*list, ", "));
  if (const auto* point = std::get_if<store::Point>(&value.value))
    return fmt::format("{}, {}", point->x, point->y);
  if (bytes) return "saved layout";
  std::string text = value.display();
  return text.empty() ? "(empty)" : text;
}

std::string describe_presets(const json& section) {
  std::vector<std::string> names;
  if (section.is_object())
    if (const auto saved = section.find("saved"); saved != section.end())
      names = presets::saved_names(*saved);
  std::string out;
  if (names.empty()) {
    out = "none saved";
  } else {
    std::vector<std::string> shown(names.begin(),
                                   names.begin() + std::min<std::size_t>(5, names.size()));
    if (names.size() > 5) shown.emplace_back("…");
    out = fmt::format("{} saved ({})", names.size(), fmt::join(shown, ", "));
  }
  if (section.is_object())
    if (const auto hidden = section.find("hidden");
        hidden != section.end() && hidden->is_array() && !hidden->empty())
      out += fmt::format(", {} hidden", hidden->size());
  return out;
}

std::expected<ImportPlan, std::string> read_file(const fs::path& folder, const fs::path& path,
                                                 const RemapCheck& check) {
  const auto cannot_open = [&](int e) {
    return std::unexpected(
        fmt::format("Couldn't open {}: {}", path.string(), std::generic_category().message(e)));
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return cannot_open(errno);
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxBundleBytes)
    return std::unexpected(std::string("This file is too big to be a settings file."));
  auto bytes = base::read_regular_file(path, kMaxBundleBytes);
  if (!bytes) {
    if (bytes.error() == std::errc::file_too_large)
      return std::unexpected(std::string("This file is too big to be a settings file."));
    return cannot_open(bytes.error().value());
  }
  auto bundle = parse(*bytes, check);
  if (!bundle) return std::unexpected(bundle.error());

  ImportPlan plan;
  plan.bundle = std::move(*bundle);
  const SettingsBundle here = gather(folder, plan.notes);
  if (const std::size_t n = plan.bundle.ignored; n > 0)
    plan.notes.push_back(fmt::format(
        "{} entr{} in the file aren't settings that travel between computers and are ignored.", n,
        n == 1 ? "y" : "ies"));

  const std::set<std::string, std::less<>> kept(plan.bundle.kept_keys.begin(),
                                                plan.bundle.kept_keys.end());
  std::set<std::string, std::less<>> keys;
  for (const auto& [key, value] : here.settings) keys.insert(key);
  for (const auto& [key, value] : plan.bundle.settings) keys.insert(key);
  for (const std::string& key : keys) {
    if (kept.contains(key)) continue;
    const auto mine = here.settings.find(key);
    const auto theirs = plan.bundle.settings.find(key);
    const bool both = mine != here.settings.end() && theirs != plan.bundle.settings.end();
    if (both && mine->second.display() == theirs->second.display()) continue;
    const TravellingRow* row = travelling_row(key);
    ImportChange change;
    change.group = row != nullptr ? std::string(row->group) : std::string();
    change.label = label_for_key(key);
    if (mine != here.settings.end()) change.current = describe_value(key, mine->second);
    if (theirs != plan.bundle.settings.end()) change.next = describe_value(key, theirs->second);
    plan.changes.push_back(std::move(change));
  }

  if (plan.bundle.presets) {
    if (here.presets) {
      for (const char* section : kSections) {
        const auto theirs = plan.bundle.presets->find(section);
        if (theirs == plan.bundle.presets->end()) continue;
        const auto mine = here.presets->find(section);
        if (mine != here.presets->end() && *mine == *theirs) continue;
        ImportChange change;
        change.group = "Presets";
        change.label =
            std::string_view(section) == "documents" ? "Document presets" : "Frame presets";
        if (mine != here.presets->end()) change.current = describe_presets(*mine);
        change.next = describe_presets(*theirs);
        plan.changes.push_back(std::move(change));
      }
    } else {
      plan.presets_unreadable = true;
      plan.notes.push_back(fmt::format(
          "Size presets stay as they are: {} can't be read, and Marqueline won't replace a file "
          "it can't read.",
          store::presets_file(folder).string()));
    }
  }
  std::stable_sort(plan.changes.begin(), plan.changes.end(),
                   [](const ImportChange& a, const ImportChange& b) {
                     const std::size_t ra = group_rank(a.group);
                     const std::size_t rb = group_rank(b.group);
                     if (ra != rb) return ra < rb;
                     return a.label < b.label;
                   });
  for (std::string& note : plan.bundle.notes) plan.notes.push_back(note);
  return plan;
}

std::vector<std::string> preview_lines(const fs::path& folder, const ImportPlan& plan) {
  std::vector<std::string> out{
      "Importing replaces these settings on this computer. Anything not listed stays as it is."};
  const std::string* group = nullptr;
  for (const ImportChange& c : plan.changes) {
    if (group == nullptr || *group != c.group) out.push_back(c.group);
    group = &c.group;
    out.push_back(fmt::format("  {}: {} → {}", c.label, c.current.value_or("Not set"),
                              c.next.value_or("Default")));
  }
  for (const std::string& note : plan.notes) out.push_back(note);
  out.push_back(fmt::format("What's here now is saved to {} first. Import that file to go back.",
                            (folder / "backups").string()));
  return out;
}

void prune_backups(const fs::path& folder, std::string_view prefix, const fs::path& just_written) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<BackupName> found;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (auto b = backup_name(name, prefix)) found.push_back(std::move(*b));
  }
  std::sort(found.begin(), found.end(), [](const BackupName& a, const BackupName& b) {
    if (a.when != b.when) return a.when > b.when;
    if (a.counter.size() != b.counter.size()) return a.counter.size() > b.counter.size();
    return a.counter > b.counter;
  });
  const std::string spared = just_written.filename().string();
  for (std::size_t i = kKeptBackups; i < found.size(); ++i) {
    if (found[i].name == spared) continue;
    fs::remove(folder / found[i].name, ec);
  }
}

std::expected<fs::path, std::string> import(const fs::path& folder, const ImportPlan& plan,
                                            std::string_view version) {
  return import_at(folder, plan, version, std::time(nullptr));
}

std::expected<fs::path, std::string> import_at(const fs::path& folder, const ImportPlan& plan,
                                               std::string_view version, std::time_t now) {
  const fs::path settings_path = folder / "settings.json";
  std::vector<std::string> ignored_notes;
  const SettingsBundle here = gather(folder, ignored_notes);
  if (::geteuid() != 0 && !store::writable(folder))
    return std::unexpected(
        fmt::format("Could not write {}, so nothing was changed.", settings_path.string()));

  const fs::path backups = folder / "backups";
  if (auto made = base::create_private_dirs(backups); !made)
    return std::unexpected(fmt::format("Could not create {}.", backups.string()));

  const std::string stamp = stamp_of(now);
  std::string used = stamp;
  fs::path backup = backups / fmt::format("settings-{}.json", stamp);
  for (int n = 2; lexists(backup); ++n) {
    used = fmt::format("{}-{}", stamp, n);
    backup = backups / fmt::format("settings-{}.json", used);
  }
  auto bytes = export_bytes(here, version);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = base::atomic_write(backup, *bytes, private_file()); !written)
    return std::unexpected(fmt::format("Could not write {}: {}", backup.string(),
                                       base::error_code(written.error()).message()));

  const fs::path presets_path = store::presets_file(folder);
  if (lexists(presets_path) && !plan.presets_unreadable) {
    const fs::path copy = backups / fmt::format("presets-{}.json", used);
    const auto refused = [&] {
      return std::unexpected(
          fmt::format("Could not back up {}, so nothing was changed.", presets_path.string()));
    };
    auto presets_bytes = project::util::read_file(presets_path);
    if (!presets_bytes) return refused();
    if (!base::atomic_write(copy, *presets_bytes, private_file())) return refused();
    prune_backups(backups, "presets", copy);
  }
  prune_backups(backups, "settings", backup);

  if (plan.bundle.presets && !plan.presets_unreadable)
    if (auto written = presets::write(presets_path, *plan.bundle.presets); !written)
      return std::unexpected(written.error());

  const std::set<std::string, std::less<>> kept(plan.bundle.kept_keys.begin(),
                                                plan.bundle.kept_keys.end());
  store::SettingsMap map = store::load(folder);
  std::vector<std::string> removed;
  for (auto it = map.begin(); it != map.end();) {
    if (travelling_row(it->first) != nullptr && !plan.bundle.settings.contains(it->first) &&
        !kept.contains(it->first)) {
      removed.push_back(it->first);
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [key, value] : plan.bundle.settings) map.insert_or_assign(key, value);
  if (auto saved = store::save(folder, map); !saved) return std::unexpected(saved.error());

  const store::SettingsMap back = store::load(folder);
  bool took = true;
  for (const auto& [key, value] : plan.bundle.settings) {
    const auto it = back.find(key);
    took = took && it != back.end() && it->second.display() == value.display();
  }
  for (const std::string& key : removed) took = took && !back.contains(key);
  if (!took) return std::unexpected(fmt::format("Could not write {}.", settings_path.string()));
  return backup;
}

}  // namespace suite::settings::bundle
