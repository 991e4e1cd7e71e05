#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "commands/cmds/guides.hpp"
#include "commands/registry.hpp"
#include "commands/test_support.hpp"

namespace commands::cmds {
namespace {

using namespace commands::testing;

// Each toggle hands the window its own id, and that id flips exactly one
// flag of the view, back again on a second run.
TEST(ViewToggles, EachFlipsItsOwnFlag) {
  Document doc;
  const CommandContext ctx = context(doc);
  const auto flags_of = [](const ::commands::guides::ViewFlags& f) {
    return std::vector<bool>{f.rulers_shown, f.rulers_from_frame, f.guides_shown, f.guides_locked,
                             f.snap_pixel,   f.snap_grid,         f.pixel_grid,   f.smart_guides};
  };
  std::set<std::vector<bool>> seen;
  for (const std::string_view id : {"view.snap_grid", "view.snap_pixel", "view.pixel_grid",
                                    "view.rulers", "view.ruler_mode", "guides.hide",
                                    "guides.lock"}) {
    const Command* command = registry::registry().find(id);
    ASSERT_NE(command, nullptr) << id;
    const HandlerResult r = run_handler(*command, ctx, {});
    ASSERT_TRUE(r) << id;
    const auto& effect = std::get<CommandOutcome::Effect>(r->outcome).effect.effect;
    const std::string& carried = std::get<CommandEffect::ToggleView>(effect).command_id;
    EXPECT_EQ(carried, id);

    ::commands::guides::ViewFlags flags;
    const auto before = flags_of(flags);
    ASSERT_TRUE(::commands::guides::toggle_view_flag(flags, carried)) << id;
    const auto after = flags_of(flags);
    std::size_t changed = 0;
    for (std::size_t k = 0; k < before.size(); ++k) changed += before[k] != after[k];
    EXPECT_EQ(changed, 1u) << id;
    EXPECT_TRUE(seen.insert(after).second) << id << " flips a flag another toggle flips";
    ::commands::guides::toggle_view_flag(flags, carried);
    EXPECT_EQ(flags_of(flags), before) << id;
  }
}

}  // namespace
}  // namespace commands::cmds
