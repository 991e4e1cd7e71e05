#include "project/desktop.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "project/util.hpp"

namespace project::desktop {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kNotRunning = "Hyprland is not running.";
constexpr std::string_view kNoAnswer = "hyprctl did not answer.";
constexpr std::string_view kBadAddress = "That window address is not one Hyprland gives.";
constexpr std::string_view kBadWorkspace =
    "That workspace name cannot be used: it holds a quotation mark, a semicolon or a control "
    "character.";
// An answer larger than this is not one the compositor gives.
constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
// However slowly an answer trickles in, reading it ends after this long.
constexpr auto kMaxAnswerTime = std::chrono::seconds(10);

std::optional<std::string> counted(const base::EnvReader& env, std::string_view name) {
  auto v = env.get(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}


std::optional<std::int64_t> integer(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::int64_t integer_or(const json& object, std::string_view key, std::int64_t fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  return integer(*it).value_or(fallback);
}

std::string text_or_empty(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The two numbers of "at" or "size", each cut to its low 32 bits.
std::array<std::int32_t, 2> pair_of(const json& client, std::string_view key) {
  std::array<std::int32_t, 2> out{};
  const auto it = client.find(key);
  if (it == client.end() || !it->is_array()) return out;
  for (std::size_t i = 0; i < 2 && i < it->size(); ++i)
    out[i] = static_cast<std::int32_t>(integer((*it)[i]).value_or(0));
  return out;
}

std::string decoded(const std::string& bytes) {
  return base::to_valid_utf8(bytes);
}

// Asks the request socket; the answer's bytes, or an error.
std::expected<std::string, std::string> ask_socket(const fs::path& socket, std::string_view request) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("Hyprland's socket did not answer.");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("Hyprland's socket did not answer.");
  const auto done = [fd](auto result) {
    ::close(fd);
    return result;
  };
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return done(std::unexpected(std::string("Hyprland's socket did not answer.")));
  timeval tv{kSocketTimeoutMs / 1000, (kSocketTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  for (std::string_view rest = request; !rest.empty();) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done(std::unexpected(std::string(std::strerror(errno))));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + kMaxAnswerTime;
  char buf[65536];
  while (answer.size() < kMaxAnswerBytes && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // closed, or the time-out: what arrived is the answer
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return done(std::expected<std::string, std::string>(std::move(answer)));
}

std::unexpected<std::string> error(std::string_view text) {
  return std::unexpected(std::string(text));
}

}  // namespace

std::optional<HyprWindow> HyprWindow::from_json(const json& c) {
  if (!c.is_object()) return std::nullopt;
  const auto address = c.find("address");
  if (address == c.end() || !address->is_string()) return std::nullopt;
  HyprWindow w;
  w.address = address->get<std::string>();
  w.klass = text_or_empty(c, "class");
  w.title = text_or_empty(c, "title");
  if (const auto ws = c.find("workspace"); ws != c.end() && ws->is_object()) {
    w.workspace_name = text_or_empty(*ws, "name");
    w.workspace_id = integer_or(*ws, "id", 0);
  }
  w.pid = integer_or(c, "pid", 0);
  const auto at = pair_of(c, "at");
  const auto size = pair_of(c, "size");
  w.x = at[0];
  w.y = at[1];
  w.width = size[0];
  w.height = size[1];
  w.monitor_id = integer_or(c, "monitor", -1);
  if (const auto f = c.find("floating"); f != c.end() && f->is_boolean()) w.floating = f->get<bool>();
  return w;
}

HyprlandDesktop HyprlandDesktop::from_env() {
  return from_env_reader(base::ProcessEnv{});
}

HyprlandDesktop HyprlandDesktop::from_env_reader(const base::EnvReader& env) {
  HyprlandDesktop d;
  std::optional<fs::path> config;
  if (auto xdg = counted(env, "XDG_CONFIG_HOME"))
    config = fs::path(*xdg);
  else if (auto home = counted(env, "HOME"))
    config = fs::path(*home) / ".config";
  d.hyprctl_override_ = counted(env, "MARQUELINE_HYPRCTL");
  d.instance_signature_ = counted(env, "HYPRLAND_INSTANCE_SIGNATURE");
  d.runtime_folder_ = counted(env, "XDG_RUNTIME_DIR");
  struct stat st {};
  d.lua_config_ = config && ::lstat((*config / "hypr" / "hyprland.lua").c_str(), &st) == 0;
  return d;
}

std::expected<std::string, std::string> run_hyprctl(const std::string& program,
                                                    const std::vector<std::string>& args) {
  base::process::Command cmd;
  cmd.program = program;
  cmd.args = args;
  // The compositor's own variables pass; ours are not its business.
  std::vector<std::string> env = base::process::current_environment();
  std::erase_if(env, [](const std::string& e) { return e.starts_with("MARQUELINE_"); });
  cmd.env = std::move(env);
  cmd.time_limit = std::chrono::milliseconds(kHyprctlTimeLimitMs);
  cmd.output_limit = kMaxAnswerBytes;
  auto ran = base::process::run(cmd);
  if (!ran || ran->timed_out) return error(kNoAnswer);
  std::string out = decoded(ran->out);
  if (ran->success()) return out;
  if (std::string err = std::string(base::trim_white_space(decoded(ran->err))); !err.empty()) return std::unexpected(err);
  if (std::string o = std::string(base::trim_white_space(out)); !o.empty()) return std::unexpected(o);
  return std::unexpected(fmt::format("hyprctl exited with {}.", ran->exit_code.value_or(-1)));
}

std::expected<json, std::string> HyprlandDesktop::query_json(std::string_view query) const {
  std::string answer;
  if (hyprctl_override_) {
    auto out = run_hyprctl(*hyprctl_override_, {"-j", std::string(query)});
    if (!out) return std::unexpected(out.error());
    answer = std::move(*out);
  } else {
    if (!instance_signature_ || !runtime_folder_) return error(kNotRunning);
    const fs::path socket =
        fs::path(*runtime_folder_) / fmt::format("hypr/{}/.socket.sock", *instance_signature_);
    auto got = ask_socket(socket, fmt::format("j/{}", query));
    if (!got) return std::unexpected(got.error());
    answer = base::is_valid_utf8(*got) ? std::move(*got) : std::string();
  }
  const std::string trimmed = std::string(base::trim_white_space(answer));
  if (trimmed.empty()) return error("Hyprland did not answer.");
  auto value = util::read_json_value(trimmed);
  if (!value) return error("Hyprland's answer could not be read.");
  return std::move(*value);
}

std::expected<void, std::string> HyprlandDesktop::dispatch(std::string_view lua,
                                                           std::string_view classic) const {
  std::string program;
  if (hyprctl_override_) {
    program = *hyprctl_override_;
  } else {
    if (!instance_signature_ || !runtime_folder_) return error(kNotRunning);
    program = "hyprctl";
  }
  std::vector<std::string> args{"dispatch"};
  if (lua_config_) {
    args.emplace_back(lua);
  } else {
    std::size_t start = 0;
    for (;;) {
      const std::size_t space = classic.find(' ', start);
      args.emplace_back(classic.substr(start, space - start));
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
  }
  auto out = run_hyprctl(program, args);
  if (!out) return std::unexpected(out.error());
  const std::string trimmed = std::string(base::trim_white_space(*out));
  if (trimmed.empty() || trimmed == "ok") return {};
  return std::unexpected(trimmed);
}

std::expected<std::vector<HyprWindow>, std::string> HyprlandDesktop::clients() const {
  auto answer = query_json("clients");
  if (!answer) return std::unexpected(answer.error());
  std::vector<HyprWindow> out;
  if (answer->is_array())
    for (const json& c : *answer)
      if (auto w = HyprWindow::from_json(c)) out.push_back(std::move(*w));
  return out;
}

std::expected<std::vector<HyprMonitor>, std::string> HyprlandDesktop::monitors() const {
  auto answer = query_json("monitors");
  if (!answer) return std::unexpected(answer.error());
  std::vector<HyprMonitor> out;
  if (answer->is_array()) {
    for (const json& m : *answer) {
      if (!m.is_object()) {
        out.push_back({});
        continue;
      }
      out.push_back({text_or_empty(m, "name"), integer_or(m, "id", 0)});
    }
  }
  return out;
}

std::expected<std::string, std::string> HyprlandDesktop::active_workspace() const {
  auto answer = query_json("activeworkspace");
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_object()) return std::string();
  return text_or_empty(*answer, "name");
}

std::expected<void, std::string> HyprlandDesktop::move_to_workspace(std::string_view address,
                                                                    std::string_view workspace,
                                                                    bool follow) const {
  const std::string a = normalise_address(address);
  if (!is_window_address(a)) return error(kBadAddress);
  if (!is_safe_workspace(workspace)) return error(kBadWorkspace);
  return dispatch(
      fmt::format(R"(hl.dsp.window.move({{ workspace = "{}", follow = {}, window = "{}" }}))",
                  lua_quote(workspace), follow ? "true" : "false", lua_quote("address:" + a)),
      fmt::format("{} {},address:{}", follow ? "movetoworkspace" : "movetoworkspacesilent",
                  workspace, a));
}

std::expected<void, std::string> HyprlandDesktop::focus_workspace(std::string_view workspace) const {
  if (!is_safe_workspace(workspace)) return error(kBadWorkspace);
  return dispatch(fmt::format(R"(hl.dsp.focus({{ workspace = "{}" }}))", lua_quote(workspace)),
                  fmt::format("workspace {}", workspace));
}

std::expected<void, std::string> HyprlandDesktop::set_window_rect(std::string_view address,
                                                                  const Rect& r) const {
  const std::string a = normalise_address(address);
  if (!is_window_address(a)) return error(kBadAddress);
  const std::string window = lua_quote("address:" + a);
  auto sized = dispatch(
      fmt::format(R"(hl.dsp.window.resize({{ x = {}, y = {}, relative = false, window = "{}" }}))",
                  r[2], r[3], window),
      fmt::format("resizewindowpixel exact {} {},address:{}", r[2], r[3], a));
  if (!sized) return sized;
  return dispatch(
      fmt::format(R"(hl.dsp.window.move({{ x = {}, y = {}, relative = false, window = "{}" }}))",
                  r[0], r[1], window),
      fmt::format("movewindowpixel exact {} {},address:{}", r[0], r[1], a));
}

std::optional<HyprWindow> find_page_window(const DesktopWindows& desktop, std::int64_t pid,
                                           std::string_view title_fragment,
                                           const std::vector<std::string>& taken) {
  auto windows = desktop.clients();
  if (!windows) return std::nullopt;
  for (HyprWindow& w : *windows) {
    if (w.pid != pid || w.title.find(title_fragment) == std::string::npos) continue;
    if (std::find(taken.begin(), taken.end(), w.address) != taken.end()) continue;
    return std::move(w);
  }
  return std::nullopt;
}

std::expected<views::Placement, std::string> read_placement(const DesktopWindows& desktop,
                                                            std::string_view address) {
  const std::string a = normalise_address(address);
  auto windows = desktop.clients();
  if (!windows) return std::unexpected(windows.error());
  const HyprWindow* found = nullptr;
  for (const HyprWindow& w : *windows) {
    if (w.address == a) {
      found = &w;
      break;
    }
  }
  if (found == nullptr) return error("Hyprland does not list that window.");
  const auto monitors = desktop.monitors();
  views::Placement p;
  if (found->workspace_id > 0) p.workspace_id = found->workspace_id;
  if (!found->workspace_name.empty()) p.workspace_name = found->workspace_name;
  if (monitors) {
    for (const HyprMonitor& m : *monitors) {
      if (m.id == found->monitor_id) {
        p.monitor = m.name;
        break;
      }
    }
  }
  if (found->floating) p.floating = Rect{found->x, found->y, found->width, found->height};
  return p;
}

std::expected<void, std::string> apply_placement(const DesktopWindows& desktop,
                                                 std::string_view address,
                                                 const views::Placement& placement) {
  const std::string a = normalise_address(address);
  std::optional<std::string> selector;
  if (placement.workspace_id)
    selector = workspace_selector(*placement.workspace_id, "");
  else if (placement.workspace_name)
    selector = workspace_selector(0, *placement.workspace_name);
  std::expected<void, std::string> moved;
  if (selector) moved = desktop.move_to_workspace(a, *selector, false);
  std::expected<void, std::string> placed;
  if (placement.floating) placed = desktop.set_window_rect(a, *placement.floating);
  if (!moved) return moved;
  return placed;
}

std::string workspace_selector(std::int64_t id, std::string_view name) {
  if (id > 0) return fmt::format("{}", id);
  if (name.starts_with("special:")) return std::string(name);
  return fmt::format("name:{}", name);
}

std::string normalise_address(std::string_view address) {
  if (address.starts_with("0x")) return std::string(address);
  return fmt::format("0x{}", address);
}

std::string lua_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool is_window_address(std::string_view address) {
  if (!address.starts_with("0x") || address.size() < 3 || address.size() > 18) return false;
  for (const char c : address.substr(2))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool is_safe_workspace(std::string_view workspace) {
  for (std::size_t pos = 0; pos < workspace.size();) {
    const char32_t c = base::decode_utf8(workspace, pos);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == '"' || c == '\'' || c == ';') return false;
  }
  return true;
}

}  // namespace project::desktop
