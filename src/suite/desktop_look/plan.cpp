#include "suite/desktop_look/plan.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>

#include "base/atomic_write.hpp"
#include "base/keyed_hash.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"

namespace suite::desktop_look::plan {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_serial{0};

constexpr std::size_t kReadLimit = std::size_t{1} << 30;
// Past this many differing lines a change is shown as the old lines out and
// the new ones in, which keeps the diff's cost linear-ish.
constexpr std::size_t kMaxEdits = 2000;

std::string path_text(const fs::path& p) {
  return base::to_valid_utf8(p.string());
}

fs::path normal(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.empty() && n.filename().empty() && n != n.root_path()) n = n.parent_path();
  return n;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return normal(a) == normal(b);
}

bool exists_at_all(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool is_binary(std::string_view bytes) {
  return bytes.substr(0, std::min<std::size_t>(bytes.size(), 8000)).find('\0') !=
         std::string_view::npos;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::string size_text(std::size_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  const double kb = static_cast<double>(bytes) / 1000.0;
  if (kb < 1000) return size_number(kb) + " kB";
  return size_number(kb / 1000.0) + " MB";
}

std::optional<fs::path> read_link(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(p, ec))) return std::nullopt;
  fs::path target = fs::read_symlink(p, ec);
  if (ec) return std::nullopt;
  return target;
}

std::string local_time_text(std::chrono::system_clock::time_point t, const char* format) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::vector<std::string> child_environment() {
  std::vector<std::string> env = base::process::current_environment();
  std::erase_if(env, [](const std::string& kv) { return kv.starts_with("MARQUELINE_"); });
  return env;
}

}  // namespace

std::uint64_t next_serial() {
  return g_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string entry_kind(const PlanEntry& e) {
  if (e.delete_file) return exists_at_all(e.path) ? "removed" : "unchanged";
  if (e.link_to) return (!e.link_was || !same_path(*e.link_was, *e.link_to)) ? "link" : "unchanged";
  if (e.copy_from) return "copied";
  if (!e.old) return "new";
  return *e.old != e.content ? "changed" : "unchanged";
}

std::string size_number(double v) {
  std::string s = fmt::format("{:.1f}", v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

LineDiff diff_lines(std::string_view before, std::string_view after, std::size_t max_rows) {
  const auto a_lines = split_lines(before);
  const auto b_lines = split_lines(after);
  // Lines as numbers, so comparing two costs one compare.
  std::unordered_map<std::string_view, std::uint32_t, base::KeyedHash> ids;
  auto number = [&](const std::vector<std::string_view>& lines) {
    std::vector<std::uint32_t> out;
    out.reserve(lines.size());
    for (auto l : lines)
      out.push_back(ids.emplace(l, static_cast<std::uint32_t>(ids.size())).first->second);
    return out;
  };
  const auto a = number(a_lines);
  const auto b = number(b_lines);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const long n = static_cast<long>(a.size() - head - tail);
  const long m = static_cast<long>(b.size() - head - tail);
  auto A = [&](long i) { return a[head + static_cast<std::size_t>(i)]; };
  auto B = [&](long j) { return b[head + static_cast<std::size_t>(j)]; };

  // Edit script of the middle: 'k'eep, 'd'elete (from a), 'a'dd (from b).
  struct Op {
    char kind;
    long index;
  };
  std::vector<Op> ops;
  bool solved = false;
  if (n > 0 && m > 0) {
    // Myers' greedy search; each step's furthest reaches are kept for the
    // walk back, a slice of 2d + 3 values for step d.
    const long max_d = std::min<long>(n + m, static_cast<long>(kMaxEdits));
    std::vector<std::vector<long>> trace;
    std::vector<long> v(static_cast<std::size_t>(2 * max_d + 3), 0);
    const long off = max_d + 1;
    long found_d = -1;
    for (long d = 0; d <= max_d && found_d < 0; ++d) {
      trace.emplace_back(v.begin() + (off - d - 1), v.begin() + (off + d + 2));
      for (long k = -d; k <= d; k += 2) {
        long x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1]
                                                                          : v[off + k - 1] + 1;
        long y = x - k;
        while (x < n && y < m && A(x) == B(y)) ++x, ++y;
        v[off + k] = x;
        if (x >= n && y >= m) {
          found_d = d;
          break;
        }
      }
    }
    if (found_d >= 0) {
      solved = true;
      long x = n;
      long y = m;
      for (long d = found_d; d >= 0; --d) {
        const auto& s = trace[static_cast<std::size_t>(d)];
        auto at = [&](long k) { return s[static_cast<std::size_t>(k + d + 1)]; };
        const long k = x - y;
        const long prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const long prev_x = d == 0 ? 0 : at(prev_k);
        const long prev_y = prev_x - prev_k;
        while (x > prev_x && y > prev_y) ops.push_back({'k', --x}), --y;
        if (d > 0) {
          if (x == prev_x) {
            ops.push_back({'a', prev_y});
          } else {
            ops.push_back({'d', prev_x});
          }
        }
        x = prev_x;
        y = prev_y;
      }
      std::reverse(ops.begin(), ops.end());
    }
  }
  if (!solved) {
    ops.clear();
    for (long i = 0; i < n; ++i) ops.push_back({'d', i});
    for (long j = 0; j < m; ++j) ops.push_back({'a', j});
  }
  LineDiff out;
  for (const Op& op : ops) {
    if (op.kind == 'k') continue;
    const bool add = op.kind == 'a';
    (add ? out.added : out.removed) += 1;
    if (out.rows.size() >= max_rows) {
      ++out.more;
      continue;
    }
    const std::string_view line = add ? b_lines[head + static_cast<std::size_t>(op.index)]
                                      : a_lines[head + static_cast<std::size_t>(op.index)];
    out.rows.push_back(fmt::format("{} {}", add ? "+" : "−", line));
  }
  return out;
}

std::string entry_detail(const PlanEntry& e) {
  const std::string by = e.by_command ? " (by the command)" : "";
  if (e.delete_file) return "deleted" + by;
  if (e.link_to) {
    if (e.link_was)
      return fmt::format("link to {}, was {}{}", path_text(*e.link_to), path_text(*e.link_was), by);
    return fmt::format("link to {}{}", path_text(*e.link_to), by);
  }
  if (e.copy_from) return fmt::format("copied from {}{}", path_text(*e.copy_from), by);
  if (is_binary(e.content) || (e.old && is_binary(*e.old))) {
    return fmt::format("{}, {}{}", e.old ? "replaced" : "new", size_text(e.content.size()), by);
  }
  if (!e.old) return fmt::format("new, {} lines{}", split_lines(e.content).size(), by);
  if (*e.old == e.content) return "no changes";
  const LineDiff d = diff_lines(*e.old, e.content, 0);
  return fmt::format("+{} −{} lines{}", d.added, d.removed, by);
}

std::string entry_preview(const PlanEntry& e, std::size_t max_lines) {
  if (e.delete_file) return "− (the whole file)";
  if (e.link_to) {
    std::string out;
    if (e.link_was) out = fmt::format("− → {}\n", path_text(*e.link_was));
    return out + fmt::format("+ → {}", path_text(*e.link_to));
  }
  if (e.copy_from) return {};
  if (is_binary(e.content) || (e.old && is_binary(*e.old))) return {};
  const LineDiff d = diff_lines(e.old.value_or(std::string()), e.content, max_lines);
  std::string out;
  for (const auto& r : d.rows) {
    if (!out.empty()) out += '\n';
    out += r;
  }
  if (d.more > 0) out += fmt::format("{}… {} more", out.empty() ? "" : "\n", d.more);
  return out;
}

std::string summary(const ChangePlan& plan) {
  std::size_t changed = 0, added = 0, copied = 0, removed = 0;
  for (const auto& e : plan.entries) {
    const std::string k = entry_kind(e);
    if (k == "changed" || k == "link") ++changed;
    if (k == "new") ++added;
    if (k == "copied") ++copied;
    if (k == "removed") ++removed;
  }
  const std::size_t total = changed + added + copied + removed;
  if (total == 0) return "No files are written.";
  std::vector<std::string> parts;
  if (changed) parts.push_back(fmt::format("{} changed", changed));
  if (added) parts.push_back(fmt::format("{} new", added));
  if (copied) parts.push_back(fmt::format("{} copied", copied));
  if (removed) parts.push_back(fmt::format("{} removed", removed));
  return fmt::format("{} {}: {}", total, total == 1 ? "file" : "files", fmt::join(parts, ", "));
}

std::string create_backup(const fs::path& folder, std::string_view title,
                          const std::vector<fs::path>& paths,
                          const std::vector<CommandLine>& revert_commands) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return fmt::format("Couldn't make the backup folder {}. Nothing was written.",
                       path_text(folder));
  nlohmann::json entries = nlohmann::json::array();
  int counter = 0;
  for (const auto& p : paths) {
    nlohmann::json entry{{"path", path_text(p)}};
    if (auto link = read_link(p); link || fs::is_symlink(fs::symlink_status(p, ec))) {
      entry["existed"] = true;
      entry["link"] = link ? path_text(*link) : std::string();
    } else if (!fs::exists(fs::status(p, ec))) {
      entry["existed"] = false;
    } else {
      const std::string name = fmt::format("{:03}-{}", ++counter, path_text(p.filename()));
      fs::remove(folder / name, ec);
      if (!fs::copy_file(p, folder / name, fs::copy_options::overwrite_existing, ec) || ec) {
        return fmt::format("Couldn't back up {}. Nothing was written.", path_text(p));
      }
      entry["existed"] = true;
      entry["copy"] = name;
    }
    entries.push_back(std::move(entry));
  }
  nlohmann::json manifest{
      {"title", std::string(title)},
      {"when", local_time_text(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S")},
      {"entries", std::move(entries)},
      {"revertCommands", revert_commands},
      {"reverted", false}};
  if (!base::atomic_write(folder / "manifest.json", manifest.dump(2))) {
    return fmt::format("Couldn't write the backup's manifest in {}. Nothing was written.",
                       path_text(folder));
  }
  return {};
}

std::string apply(const ChangePlan& plan, std::uint64_t confirmed_serial,
                  const fs::path& working_folder) {
  if (confirmed_serial != plan.serial) return "This confirmation was for another plan.";
  if (!plan.blocked.empty()) return plan.blocked;
  const std::string changed_message = "{} changed since the preview. Nothing was written.";
  for (const auto& e : plan.entries) {
    if (e.copy_from || e.delete_file) continue;
    bool changed = false;
    if (e.link_to) {
      const auto now = read_link(e.path);
      changed = now ? (!e.link_was || !same_path(*now, *e.link_was)) : e.link_was.has_value();
    } else {
      std::error_code ec;
      if (!fs::exists(fs::status(e.path, ec))) {
        changed = e.old.has_value();
      } else if (!e.old) {
        changed = true;
      } else {
        auto bytes = base::read_regular_file(e.path, kReadLimit);
        changed = !bytes || *bytes != *e.old;
      }
    }
    if (changed) return fmt::format(fmt::runtime(changed_message), path_text(e.path));
  }
  if (plan.backup_root) {
    std::vector<fs::path> paths = plan.backup_paths;
    for (const auto& e : plan.entries) {
      if (std::none_of(paths.begin(), paths.end(),
                       [&](const fs::path& p) { return same_path(p, e.path); })) {
        paths.push_back(e.path);
      }
    }
    if (auto err = create_backup(*plan.backup_root, plan.title, paths, plan.revert_commands);
        !err.empty()) {
      return err;
    }
  }
  for (const auto& e : plan.entries) {
    if (e.by_command || entry_kind(e) == "unchanged") continue;
    std::error_code ec;
    if (e.delete_file) {
      if (!fs::remove(e.path, ec) || ec)
        return fmt::format("Couldn't delete {}.", path_text(e.path));
      continue;
    }
    fs::create_directories(e.path.parent_path(), ec);
    if (e.link_to) {
      fs::remove(e.path, ec);
      fs::create_symlink(*e.link_to, e.path, ec);
      if (ec)
        return fmt::format("Couldn't link {} to {}.", path_text(e.path), path_text(*e.link_to));
      continue;
    }
    if (e.copy_from) {
      fs::remove(e.path, ec);
      if (!fs::copy_file(*e.copy_from, e.path, fs::copy_options::overwrite_existing, ec) || ec) {
        return fmt::format("Couldn't copy {} to {}.", path_text(*e.copy_from), path_text(e.path));
      }
      continue;
    }
    if (fs::is_symlink(fs::symlink_status(e.path, ec))) fs::remove(e.path, ec);
    if (auto written = base::atomic_write(e.path, e.content); !written) {
      return fmt::format("Couldn't write {}: {}", path_text(e.path),
                         base::error_code(written.error()).message());
    }
  }
  for (const auto& command : plan.commands) {
    if (command.empty()) continue;
    base::process::Command cmd;
    cmd.program = command[0];
    cmd.args.assign(command.begin() + 1, command.end());
    cmd.cwd = working_folder;
    cmd.env = child_environment();
    cmd.time_limit = std::chrono::seconds(60);
    const auto outcome = base::process::run(cmd);
    std::string detail;
    if (!outcome) {
      detail = base::process::message(outcome.error());
    } else if (!outcome->success()) {
      detail = std::string(base::trim_white_space(outcome->err));
      if (detail.empty()) detail = std::string(base::trim_white_space(outcome->out));
    } else {
      continue;
    }
    const fs::path program(command[0]);
    const std::string name =
        program.filename() == ".." ? std::string() : path_text(program.filename());
    return fmt::format("{} {} failed: {}", name, command.size() > 1 ? command[1] : std::string(),
                       detail);
  }
  if (plan.after_apply && *plan.after_apply) return (*plan.after_apply)();
  return {};
}

}  // namespace suite::desktop_look::plan
