#include "app/dialogs/scripted_dialogs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace app::dialogs {
namespace {

TEST(AlertWithButtons, KeepsTheLabelsInOrderWithCancelFirstAndDefaultLast) {
  const Alert a = alert_with_buttons("Save?", "Detail", {"Cancel", "Don’t Save", "Save"});
  EXPECT_EQ(a.message, "Save?");
  EXPECT_EQ(a.detail, "Detail");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"Cancel", "Don’t Save", "Save"}));
  EXPECT_EQ(a.cancel_button, 0);
  EXPECT_EQ(a.default_button, 2);
}

TEST(ScriptedDialogs, AnswersEachWayOnce) {
  struct Case {
    const char* name;
    bool (*act)(ScriptedDialogs&);
    AlertAnswer expected;
  };
  const Case cases[] = {
      {"press", [](ScriptedDialogs& d) { return d.press(1); }, 1},
      {"escape answers the cancel button", [](ScriptedDialogs& d) { return d.escape(); }, 2},
      {"dismiss has no button", [](ScriptedDialogs& d) { return d.dismiss(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs;
    Alert a = alert_with_buttons("m", "d", {"A", "B", "C"});
    a.cancel_button = 2;
    std::vector<AlertAnswer> answers;
    dialogs.alert(nullptr, a, [&](AlertAnswer answer) { answers.push_back(answer); });
    EXPECT_TRUE(answers.empty()) << "no answer before the user gives one";
    EXPECT_EQ(dialogs.open(), 1u);
    EXPECT_TRUE(c.act(dialogs));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front(), c.expected);
    EXPECT_EQ(dialogs.open(), 0u);
    EXPECT_FALSE(c.act(dialogs)) << "nothing left to answer";
    EXPECT_EQ(answers.size(), 1u);
  }
}

TEST(ScriptedDialogs, AnAnswerMayShowTheNextAlert) {
  ScriptedDialogs dialogs;
  std::vector<int> order;
  dialogs.alert(nullptr, alert_with_buttons("first", "", {"A", "B", "C"}), [&](AlertAnswer a) {
    order.push_back(a.value_or(-1));
    dialogs.alert(nullptr, alert_with_buttons("second", "", {"A", "B", "C"}),
                  [&](AlertAnswer b) { order.push_back(10 + b.value_or(-1)); });
  });
  ASSERT_TRUE(dialogs.press(2));
  EXPECT_EQ(dialogs.open(), 1u);
  ASSERT_TRUE(dialogs.press(0));
  EXPECT_EQ(order, (std::vector<int>{2, 10}));
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[1].alert.message, "second");
}

}  // namespace
}  // namespace app::dialogs
