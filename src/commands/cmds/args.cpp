#include "commands/cmds/args.hpp"

#include <variant>

namespace commands::cmds {

const value::CommandArg* find_arg(std::span<const value::CommandArg> args,
                                  std::string_view name) {
  for (const value::CommandArg& arg : args) {
    if (arg.name == name) return &arg;
  }
  return nullptr;
}

std::optional<std::string> text_arg(std::span<const value::CommandArg> args,
                                    std::string_view name) {
  const value::CommandArg* arg = find_arg(args, name);
  return arg != nullptr ? arg->value.text() : std::nullopt;
}

std::optional<NumberArg> number_arg(std::span<const value::CommandArg> args,
                                    std::string_view name) {
  using V = value::ArgValue;
  const value::CommandArg* arg = find_arg(args, name);
  if (arg == nullptr) return std::nullopt;
  const auto& v = arg->value.value;
  if (const auto* n = std::get_if<V::Number>(&v)) return NumberArg{n->value, n->op};
  if (const auto* a = std::get_if<V::Angle>(&v)) return NumberArg{a->degrees, a->op};
  if (const auto* p = std::get_if<V::Percent>(&v)) return NumberArg{p->value, p->op};
  if (const auto* d = std::get_if<V::Duration>(&v)) return NumberArg{d->ms, d->op};
  if (const auto* l = std::get_if<V::Length>(&v);
      l != nullptr && l->amount.kind == value::LengthAmount::Kind::Points) {
    return NumberArg{l->amount.value, l->op};
  }
  return std::nullopt;
}

}  // namespace commands::cmds
