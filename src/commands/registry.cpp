#include "commands/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "commands/cmds/cmds.hpp"
#include "commands/keys.hpp"
#include "text/unicode.hpp"

namespace commands::registry {
namespace {

// Adds the words a fit of `items` can begin with; `any` when it can begin
// with a slot. True when `items` can match no token at all. Phrases nest at
// most pattern::kMaxNesting deep.
bool add_first_words(std::span<const pattern::PatternItem> items, std::vector<std::string>& words,
                     bool& any) {
  using Tag = pattern::PatternItem::Tag;
  for (const pattern::PatternItem& item : items) {
    switch (item.tag) {
      case Tag::Word: words.push_back(item.word.text); return false;
      case Tag::Slot: any = true; return false;
      case Tag::Optional: add_first_words(item.optional.items, words, any); break;
      case Tag::Choice: {
        bool empty = false;
        for (const pattern::ItemList& alt : item.choice.alternatives) {
          empty = add_first_words(alt, words, any) || empty;
        }
        if (!empty) return false;
        break;
      }
    }
  }
  return true;
}

// Names people type for a command that neither its label nor its id give.
struct Alias {
  std::string_view name;
  std::string_view id;
};
constexpr Alias kAliases[] = {{"help", "help.command_palette"}};

}  // namespace

std::string Registry::name_key(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("\u2026")) {
      i += 2;
      continue;
    }
    const char c = text[i];
    if (c == '.' && text.substr(i).starts_with("...")) {
      i += 2;
      continue;
    }
    spaced.push_back(c == '_' ? ' ' : c);
  }
  const std::string lower = text::unicode::to_lower(spaced);
  std::string out;
  out.reserve(lower.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < lower.size();) {
    const std::size_t at = pos;
    if (base::is_white_space(base::decode_utf8(lower, pos))) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(lower, at, pos - at);
  }
  return out;
}

std::span<const std::uint32_t> Registry::named(std::string_view text) const {
  // Lower-casing shrinks a character to no less than a third of its bytes.
  if (text.size() > 3 * longest_name_ + 16) return {};
  const auto it = by_name_.find(name_key(text));
  if (it == by_name_.end()) return {};
  return it->second;
}

std::expected<Registry, std::string> Registry::build(std::vector<Command> commands) {
  Registry reg;
  reg.index_.reserve(commands.size());
  reg.patterns_.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& command = commands[i];
    if (!reg.index_.emplace(command.id, i).second) {
      return std::unexpected(fmt::format("duplicate command id {}", command.id));
    }
    std::vector<pattern::CommandPattern> patterns;
    patterns.reserve(command.phrases.size());
    for (std::string_view phrase : command.phrases) {
      auto parsed = pattern::CommandPattern::parse(phrase);
      if (!parsed) return std::unexpected(fmt::format("{}: {}", command.id, parsed.error()));
      patterns.push_back(std::move(*parsed));
    }
    for (const auto& list : {command.shortcuts, command.alt_shortcuts}) {
      for (std::string_view key : list) {
        if (!keys::KeyChord::parse(key)) {
          return std::unexpected(fmt::format("{}: bad key `{}`", command.id, key));
        }
      }
    }
    if (!command.hidden) {
      for (std::size_t p = 0; p < patterns.size(); ++p) {
        const PhraseRef ref{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(p)};
        std::vector<std::string> words;
        bool any = false;
        add_first_words(patterns[p].items, words, any);
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        for (std::string& word : words) {
          reg.longest_first_word_ = std::max(reg.longest_first_word_, word.size());
          reg.by_first_word_[std::move(word)].push_back(ref);
        }
        if (any) reg.any_first_.push_back(ref);
      }
    }
    reg.patterns_.push_back(std::move(patterns));
    if (!command.hidden) {
      const std::string_view id = command.id;
      const std::size_t dot = id.rfind('.');
      const std::string_view tail = dot == std::string_view::npos ? id : id.substr(dot + 1);
      std::vector<std::string> names = {name_key(command.label), name_key(id), name_key(tail)};
      for (const Alias& alias : kAliases) {
        if (alias.id == id) names.push_back(name_key(alias.name));
      }
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      for (std::string& name : names) {
        if (name.empty()) continue;
        reg.longest_name_ = std::max(reg.longest_name_, name.size());
        reg.by_name_[std::move(name)].push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  reg.commands_ = std::move(commands);
  return reg;
}

std::vector<Registry::PhraseRef> Registry::candidates(std::string_view first,
                                                      bool quoted) const {
  const std::vector<PhraseRef>* words = nullptr;
  // Lower-casing shrinks a character to no less than a third of its bytes.
  if (!quoted && first.size() <= 3 * longest_first_word_) {
    const auto it = by_first_word_.find(text::unicode::to_lower(first));
    if (it != by_first_word_.end()) words = &it->second;
  }
  if (words == nullptr) return any_first_;
  std::vector<PhraseRef> out;
  out.reserve(words->size() + any_first_.size());
  const auto before = [](PhraseRef a, PhraseRef b) {
    return a.command != b.command ? a.command < b.command : a.phrase < b.phrase;
  };
  std::merge(words->begin(), words->end(), any_first_.begin(), any_first_.end(),
             std::back_inserter(out), before);
  // A phrase that may begin with the word or with a slot is listed twice.
  out.erase(std::unique(out.begin(), out.end(),
                        [](PhraseRef a, PhraseRef b) {
                          return a.command == b.command && a.phrase == b.phrase;
                        }),
            out.end());
  return out;
}

const Command* Registry::find(std::string_view id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &commands_[it->second];
}

std::optional<std::size_t> Registry::index_of(std::string_view id) const {
  const auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

const Registry& registry() {
  // A function-local static: built once, concurrent first callers wait.
  static const Registry instance = [] {
    auto built = Registry::build(command_table());
    MQL_CHECK(built.has_value(),
              fmt::format("command table is valid: {}", built ? "" : built.error()).c_str());
    return std::move(*built);
  }();
  return instance;
}

bool is_waiting(const Command& command) {
  return command.handler == &cmds::not_available;
}

}  // namespace commands::registry
