#include "app/design_sync/project.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "app/design_sync/document_tokens.hpp"
#include "app/shared/shared.hpp"
#include "base/atomic_write.hpp"
#include "base/json.hpp"
#include "base/keyed_hash.hpp"
#include "base/utf8.hpp"
#include "io/tokens/css.hpp"
#include "io/tokens/literal.hpp"
#include "io/tokens/w3c.hpp"

namespace app::design_sync {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxCssBytes = 2u << 20;
// Token JSON files of a project; configs are read whole as characters, so
// they get the CSS files' bound.
constexpr std::size_t kMaxTokenFileBytes = std::size_t{16} << 20;
constexpr int kMaxCssDepth = 4;

std::string path_text(const fs::path& p) {
  return base::to_valid_utf8(p.string());
}

fs::path absolute_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path abs = fs::absolute(folder, ec);
  return ec ? folder : abs;
}

bool skipped_folder(const std::string& name) {
  static const std::unordered_set<std::string> kSkip{
      "out",    ".git",   "dist",     "build",       ".next",
      "vendor", ".cache", "coverage", ".svelte-kit", "node_modules"};
  return kSkip.contains(name);
}

int kind_rank(TokenFileKind k) {
  switch (k) {
    case TokenFileKind::ConfigLiteral:
      return 0;
    case TokenFileKind::RootCss:
      return 1;
    case TokenFileKind::TailwindCss:
      return 2;
    case TokenFileKind::W3c:
      return 3;
  }
  return 3;
}

// Where a write into the project really goes: every link on the way is
// followed, and the end must stay inside the project folder.
std::expected<fs::path, std::string> inside_project(const fs::path& project, const fs::path& path) {
  std::error_code ec;
  const fs::path root = fs::canonical(project, ec);
  if (ec)
    return std::unexpected(fmt::format("The project folder {} can't be read.", path_text(project)));
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return std::unexpected(fmt::format("{} can't be resolved.", path_text(path)));
  auto rel = target.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") {
    return std::unexpected(fmt::format("{} leads outside the project folder.", path_text(path)));
  }
  return target;
}

// Why a token can't be written into a file of this kind; empty when it can.
std::string unwritable(const io::mqli::MqliToken& t, TokenFileKind kind, bool tailwind) {
  if (!base::is_valid_utf8(t.name) || !base::is_valid_utf8(t.description)) {
    return fmt::format("The token \u201c{}\u201d has a name that isn't valid text.",
                       base::to_valid_utf8(t.name));
  }
  if (const auto* text = std::get_if<std::string>(&t.value.form);
      text && !base::is_valid_utf8(*text)) {
    return fmt::format("The token \u201c{}\u201d has a value that isn't valid text.", t.name);
  }
  if (kind == TokenFileKind::W3c) return {};
  const io::tokens::css::Variables none;
  auto check = [&](const io::mqli::MqliTokenValue& v) -> std::string {
    for (const auto& line : io::tokens::css::token_declarations(t, v, tailwind, none)) {
      for (const std::string* part : {&line.name, &line.value}) {
        if (auto why = io::tokens::css::unsafe_css_reason(*part); !why.empty()) {
          return fmt::format("The token \u201c{}\u201d can't be written as CSS: {}.", t.name, why);
        }
      }
    }
    return {};
  };
  if (auto why = check(t.value); !why.empty()) return why;
  for (const auto& [mode, v] : t.modes) {
    (void)mode;
    if (auto why = check(v); !why.empty()) return why;
  }
  return {};
}

}  // namespace

std::string_view kind_label(TokenFileKind kind) {
  switch (kind) {
    case TokenFileKind::W3c:
      return "W3C design tokens";
    case TokenFileKind::TailwindCss:
      return "Tailwind v4 @theme";
    case TokenFileKind::ConfigLiteral:
      return "Tailwind v3 config, read only";
    case TokenFileKind::RootCss:
      return "CSS custom properties";
  }
  return "W3C design tokens";
}

void collect_css_files(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  // An explicit stack: the walk never recurses on the call stack.
  std::vector<std::pair<fs::path, int>> stack{{folder, depth}};
  while (!stack.empty()) {
    auto [dir, level] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code sec;
      const fs::file_status st = entry.symlink_status(sec);
      if (sec) continue;
      const std::string name = entry.path().filename().string();
      if (fs::is_regular_file(st)) {
        if (name.ends_with(".css")) out.push_back(entry.path());
      } else if (fs::is_directory(st)) {
        if (skipped_folder(name)) continue;
        if (level < kMaxCssDepth) stack.emplace_back(entry.path(), level + 1);
      }
    }
  }
}

std::vector<TokenFile> find_token_files(const fs::path& input) {
  const fs::path folder = absolute_folder(input);
  std::vector<TokenFile> out;
  static const char* kJson[] = {"tokens.json", "design-tokens.json", "tokens/tokens.json",
                                "src/tokens.json", "src/design-tokens.json"};
  static const char* kConfigs[] = {"tailwind.config.js", "tailwind.config.cjs",
                                   "tailwind.config.mjs", "tailwind.config.ts"};
  std::error_code ec;
  for (const char* name : kJson) {
    if (fs::is_regular_file(folder / name, ec)) out.push_back({folder / name, TokenFileKind::W3c});
  }
  for (const char* name : kConfigs) {
    if (fs::is_regular_file(folder / name, ec))
      out.push_back({folder / name, TokenFileKind::ConfigLiteral});
  }
  std::vector<fs::path> css;
  collect_css_files(folder, 0, css);
  std::sort(css.begin(), css.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  for (const auto& path : css) {
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxCssBytes) continue;
    auto bytes = base::read_regular_file(path, kMaxCssBytes);
    if (!bytes) continue;
    const std::string text = base::to_valid_utf8(*bytes);
    if (text.find("@theme") != std::string::npos) {
      out.push_back({path, TokenFileKind::TailwindCss});
    } else if (text.find(":root") != std::string::npos && text.find("--") != std::string::npos) {
      out.push_back({path, TokenFileKind::RootCss});
    }
  }
  return out;
}

ReadTokens read_token_files(const std::vector<TokenFile>& files) {
  std::vector<TokenFile> order = files;
  std::stable_sort(order.begin(), order.end(), [](const TokenFile& a, const TokenFile& b) {
    return kind_rank(a.kind) < kind_rank(b.kind);
  });
  ReadTokens out;
  std::unordered_set<std::string, base::KeyedHash> seen_modes;
  for (const TokenFile& f : order) {
    const bool json = f.kind == TokenFileKind::W3c;
    auto bytes = base::read_regular_file(f.path, json ? kMaxTokenFileBytes : kMaxCssBytes);
    if (!bytes) continue;
    out.files.push_back(f.path);
    io::tokens::TokenSet set;
    switch (f.kind) {
      case TokenFileKind::W3c:
        set = io::tokens::w3c::read_tokens(*bytes);
        break;
      case TokenFileKind::TailwindCss:
        set = io::tokens::css::read_tailwind_theme(*bytes);
        break;
      case TokenFileKind::ConfigLiteral:
        set = io::tokens::literal::read_tokens(*bytes);
        break;
      case TokenFileKind::RootCss:
        set = io::tokens::css::read_custom_properties(*bytes);
        break;
    }
    out.tokens.reserve(out.tokens.size() + set.tokens.size());
    io::tokens::merge_tokens(out.tokens, set.tokens);
    for (auto& m : set.modes) {
      if (seen_modes.insert(m).second) out.modes.push_back(std::move(m));
    }
    const std::string file_name = path_text(f.path.filename());
    for (const auto& note : set.notes) out.notes.push_back(fmt::format("{}: {}", file_name, note));
  }
  return out;
}

SyncPlan push_tokens_plan(const fs::path& input, const std::vector<io::mqli::MqliToken>& tokens,
                          const std::vector<std::string>& modes) {
  const fs::path folder = absolute_folder(input);
  SyncPlan plan = SyncPlan::make("Push Tokens to Code", SyncDirection::Publish);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    plan.blocked = fmt::format("The project folder {} doesn't exist.", path_text(folder));
    return plan;
  }
  if (tokens.empty()) {
    plan.blocked = "This document has no tokens to push.";
    return plan;
  }
  bool has_json = false;
  auto add_entry = [&](const fs::path& path, TokenFileKind kind) -> bool {
    auto target = inside_project(folder, path);
    if (!target) {
      plan.blocked = target.error();
      return false;
    }
    for (const auto& t : tokens) {
      if (auto why = unwritable(t, kind, kind == TokenFileKind::TailwindCss); !why.empty()) {
        plan.blocked = why;
        return false;
      }
    }
    std::optional<std::string> old;
    if (auto bytes = base::read_regular_file(*target, kMaxTokenFileBytes)) old = std::move(*bytes);
    const std::string_view text = old ? std::string_view(*old) : std::string_view();
    // The writer starts afresh from a file it can't read: in a project that
    // would drop what the file holds, so such a file is left to the person.
    if (kind == TokenFileKind::W3c && !base::trim_white_space(text).empty()) {
      base::json::ParseOptions opts;
      opts.max_depth = io::tokens::w3c::kMaxDepth;
      auto parsed = base::json::parse(text, opts);
      if (!parsed || !parsed->is_object()) {
        plan.blocked =
            fmt::format("{} isn't a token file that can be updated in place.", path_text(*target));
        return false;
      }
    }
    PlanEntry entry;
    entry.path = *target;
    switch (kind) {
      case TokenFileKind::W3c:
        entry.content = io::tokens::w3c::write_tokens(tokens, text);
        break;
      case TokenFileKind::TailwindCss:
        entry.content = io::tokens::css::write_tailwind_theme(tokens, text);
        break;
      case TokenFileKind::RootCss:
        entry.content = io::tokens::css::write_custom_properties(tokens, text, modes);
        break;
      case TokenFileKind::ConfigLiteral:
        return true;
    }
    entry.old = std::move(old);
    plan.entries.push_back(std::move(entry));
    return true;
  };
  for (const TokenFile& f : find_token_files(folder)) {
    if (f.kind == TokenFileKind::ConfigLiteral) continue;
    has_json = has_json || f.kind == TokenFileKind::W3c;
    if (!add_entry(f.path, f.kind)) return plan;
  }
  if (!has_json && !add_entry(folder / "tokens.json", TokenFileKind::W3c)) return plan;
  if (auto git = git_facts(folder)) {
    plan.commit =
        GitCommitTarget{git->toplevel, git->branch, "Update design tokens from Marqueline"};
    plan.target = fmt::format(
        "The project at {}, committed to the git repository {} on branch {}. Nothing is pushed to "
        "a remote.",
        path_text(folder), path_text(git->toplevel), git->branch);
  } else {
    plan.target = fmt::format("The project at {} (not a git repository, so nothing is committed).",
                              path_text(folder));
  }
  return plan;
}

SyncPlan pull_tokens_plan(const fs::path& input, std::shared_ptr<shared::SharedHandle> handle) {
  const fs::path folder = absolute_folder(input);
  SyncPlan plan = SyncPlan::make("Pull Tokens from Code", SyncDirection::BringIn);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    plan.blocked = fmt::format("The project folder {} doesn't exist.", path_text(folder));
    return plan;
  }
  ReadTokens read = read_token_files(find_token_files(folder));
  for (const auto& f : read.files) plan.reads.push_back(path_text(f));
  if (!read.notes.empty()) plan.note = fmt::format("Not read: {}", fmt::join(read.notes, "; "));
  if (read.tokens.empty()) {
    plan.blocked = fmt::format("The project at {} has no design tokens.", path_text(folder));
    return plan;
  }
  bring_in_tokens(plan, std::move(handle), std::move(read.tokens), "Pull Tokens from Code");
  return plan;
}

std::string push_done_message(const SyncPlan& plan) {
  if (plan.commit) return fmt::format("Tokens written and committed on {}.", plan.commit->branch);
  return "Tokens written.";
}

}  // namespace app::design_sync
