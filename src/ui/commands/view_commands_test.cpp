#include "ui/commands/view_commands.hpp"

#include <gtest/gtest.h>

#include "commands/registry.hpp"

namespace ui::commands {
namespace {

TEST(ViewCommands, TheFixedIdsAndTheRulerUnits) {
  const struct {
    std::string_view id;
    bool view;
  } cases[] = {
      {"frame.size", true},        {"frame.fit_to_artwork", true}, {"view.rulers", true},
      {"view.actual_size", true},  {"guides.release", true},       {"guides.make", true},
      {"rulers.unit.mm", true},    {"rulers.unit.", true},         {"rulers.unit", false},
      {"rulers.units.mm", false},  {"view.grid", false},           {"view.layers", false},
      {"guides.make ", false},     {"Frame.size", false},          {"", false},
      {"edit.select_all", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_view_command(c.id), c.view) << c.id;
}

// Every id the list names is a command of the table, so a renamed command
// cannot leave the list routing nothing.
TEST(ViewCommands, EveryListedIdIsACommand) {
  std::size_t view = 0;
  for (const ::commands::Command& c : ::commands::registry::registry().commands()) {
    if (is_view_command(c.id) && !c.id.starts_with("rulers.unit.")) ++view;
  }
  EXPECT_EQ(view, 22u);
}

}  // namespace
}  // namespace ui::commands
