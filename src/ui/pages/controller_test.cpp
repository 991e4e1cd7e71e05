#include "ui/pages/controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ui/pages/stage.hpp"

namespace ui::pages {
namespace {

using controller::PageActivity;
using controller::PageEntry;
using controller::PageList;
using controller::PageStatus;
using controller::PictureQueue;

PageList list_of(std::vector<std::pair<std::string, std::string>> pages, std::size_t current = 0) {
  std::vector<PageEntry> entries;
  for (auto& [key, name] : pages) entries.push_back(PageEntry::make(key, name));
  return PageList::with_current(std::move(entries), current);
}

TEST(PageList, NewEntriesAndTheCurrentIndex) {
  const PageEntry e = PageEntry::make("12", "Intro");
  EXPECT_EQ(e.status, PageStatus{});
  EXPECT_EQ(e.changes, 0u);
  EXPECT_FALSE(e.pictured);
  EXPECT_TRUE(e.needs_draw);

  struct Case {
    std::size_t pages, index, current;
  } const cases[] = {{0, 0, 0}, {0, 5, 0}, {3, 1, 1}, {3, 9, 2}};
  for (const Case& c : cases) {
    std::vector<PageEntry> entries(c.pages, e);
    EXPECT_EQ(PageList::with_current(entries, c.index).current, c.current)
        << c.pages << " pages, index " << c.index;
  }
}

TEST(PageList, FindsByKeyThenNameThenNameInLowerCase) {
  const PageList list =
      list_of({{"3", "Cover"}, {"7", "3"}, {"9", "Intro"}, {"11", "INTRO"}, {"12", "Ärger"}});
  struct Case {
    std::string query;
    std::optional<std::size_t> at;
  } const cases[] = {
      {"3", 0},      // the key wins over page 7's name
      {"Cover", 0},  {"INTRO", 3},  // exact name before lower case
      {"intro", 2},  // the first in lower case
      {"ärger", 4},  // Unicode lower case
      {"Outro", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(list.find(c.query), c.at) << c.query;
  EXPECT_EQ(PageList{}.find("3"), std::nullopt);
  EXPECT_EQ(controller::no_page_text("Outro"), "There is no page \u201cOutro\u201d.");
}

TEST(PageList, StatusesFollowTheAgentAndDoneIsAcknowledgedOnSight) {
  struct Word {
    std::string word;
    PageActivity activity;
  } const words[] = {{"working", PageActivity::Working}, {"waiting", PageActivity::Waiting},
                     {"done", PageActivity::Done},       {"idle", PageActivity::Idle},
                     {"Working", PageActivity::Idle},     {"sleeping", PageActivity::Idle}};
  for (const Word& w : words) EXPECT_EQ(controller::activity_from_word(w.word), w.activity) << w.word;

  PageList list = list_of({{"1", "A"}, {"2", "B"}});
  list.set_status(0, PageStatus::from_report("done", "Made the hero"));
  EXPECT_EQ(list.entries[0].status, PageStatus{}) << "the page on display";
  list.set_status(1, PageStatus::from_report("done", "Wrote copy"));
  EXPECT_EQ(list.entries[1].status, (PageStatus{"Wrote copy", PageActivity::Done}));
  list.set_status(2, PageStatus::from_report("working", std::nullopt));  // past the end

  list.select(2);
  EXPECT_EQ(list.current, 0u);
  list.select(1);
  EXPECT_EQ(list.current, 1u);
  EXPECT_EQ(list.entries[1].status, PageStatus{});

  list.set_status(0, PageStatus::from_report("working", "Drawing"));
  list.select(0);
  EXPECT_EQ(list.entries[0].status, (PageStatus{"Drawing", PageActivity::Working}));
}

TEST(PictureQueue, PicturesAreDueOnceChangesPauseForASecond) {
  PictureQueue q;
  EXPECT_EQ(q.touch("1", 0), 1000);
  EXPECT_EQ(q.touch("2", 100), 1100);
  EXPECT_TRUE(q.take_due(999).empty());
  EXPECT_EQ(q.touch("1", 900), 1900) << "touched again, later";
  EXPECT_EQ(q.take_due(1100), std::vector<std::string>{"2"});
  EXPECT_TRUE(q.take_due(1899).empty());
  q.touch("3", 500);
  EXPECT_EQ(q.take_due(1900), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(q.pending().empty());
}

TEST(StageEasing, FixedPointsClampingAndMonotony) {
  struct Case {
    double t, eased;
  } const cases[] = {{0, 0}, {1, 1}, {-0.2, 0}, {1.5, 1}};
  for (const Case& c : cases) EXPECT_NEAR(stage::ease(c.t), c.eased, 1e-9) << c.t;
  EXPECT_NEAR(stage::ease(0.5), 0.961, 5e-4);
  EXPECT_NEAR(stage::cubic_bezier(0, 0, 1, 1, 0.3), 0.3, 1e-6) << "the straight curve";
  // CSS ease-in-out is symmetric about its middle.
  EXPECT_NEAR(stage::cubic_bezier(0.42, 0, 0.58, 1, 0.25) + stage::cubic_bezier(0.42, 0, 0.58, 1, 0.75),
              1.0, 1e-6);
  // A curve Newton's method cannot start on (flat at 0) still answers.
  EXPECT_NEAR(stage::cubic_bezier(0, 0, 1, 1, 1e-9), 1e-9, 1e-6);
  double last = 0;
  for (int i = 0; i <= 1000; ++i) {
    const double v = stage::ease(i / 1000.0);
    EXPECT_GE(v, last - 1e-12) << i;
    EXPECT_LE(v, 1.0 + 1e-12) << i;
    last = v;
  }
  EXPECT_FALSE(std::isnan(stage::ease(std::nan(""))));
}

}  // namespace
}  // namespace ui::pages

namespace ui::pages::controller {
namespace {

// The application's side, recorded.
struct FakeHost : PagesHost {
  std::vector<PageEntry> rows;
  std::string current;
  std::vector<std::string> opened;
  std::string current_page_key() override { return current; }
  std::vector<PageEntry> page_rows() override { return rows; }
  void open_page(std::string_view key) override {
    opened.emplace_back(key);
    current = std::string(key);
  }
};

struct ControllerFixture {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  double now = 10'000.0;
  std::unique_ptr<PagesController> controller;

  explicit ControllerFixture(std::size_t pages) {
    for (std::size_t i = 1; i <= pages; ++i) {
      host->rows.push_back(PageEntry::make(std::to_string(i), "Page " + std::to_string(i)));
    }
    host->current = "1";
    controller = std::make_unique<PagesController>(host, [this] { return now; });
  }
};

TEST(PagesController, OnePageIgnoresStepping) {
  ControllerFixture f(1);
  EXPECT_EQ(f.controller->next_page(), PageSwitch{});
  EXPECT_EQ(f.controller->previous_page(), PageSwitch{});
  EXPECT_TRUE(f.host->opened.empty());
}

TEST(PagesController, SwitchesWrapAndSlideUnlessQuick) {
  ControllerFixture f(3);
  int told = 0;
  f.controller->subscribe([&] { ++told; });
  EXPECT_EQ(f.controller->next_page(), (PageSwitch{true, 1, true, true}));
  f.now += 300;
  EXPECT_EQ(f.controller->next_page(), (PageSwitch{true, 1, true, false}));
  EXPECT_EQ(f.controller->snapshot().current, 2u);
  f.now += 301;
  // From the last page to the first: an earlier page.
  EXPECT_EQ(f.controller->next_page(), (PageSwitch{true, -1, true, true}));
  EXPECT_EQ(f.host->opened, (std::vector<std::string>{"2", "3", "1"}));
  EXPECT_EQ(told, 3);
  EXPECT_EQ(f.controller->neighbours(), (std::vector<std::size_t>{1}));
  f.now -= 5000;  // a clock gone back
  EXPECT_FALSE(f.controller->previous_page().slide);
  f.controller->animations_off = true;
  f.now += 1000;
  EXPECT_EQ(f.controller->go_to(0), (PageSwitch{true, -1, false, false}));
  EXPECT_EQ(f.controller->go_to(0), PageSwitch{});
  EXPECT_EQ(f.controller->go_to(7), PageSwitch{});
}

TEST(PagesController, NamesAndStates) {
  ControllerFixture f(3);
  ASSERT_TRUE(f.controller->go_to_name("page 2"));
  EXPECT_EQ(f.controller->snapshot().current, 1u);
  EXPECT_EQ(f.controller->go_to_name("Foo").error(), "There is no page \u201cFoo\u201d.");
  ASSERT_TRUE(f.controller->set_agent_state("3", PageActivity::Done, "Hero"));
  EXPECT_EQ(f.controller->snapshot().entries[2].status.activity, PageActivity::Done);
  // Done on the current page is seen at once.
  ASSERT_TRUE(f.controller->set_agent_state("Page 2", PageActivity::Done, std::nullopt));
  EXPECT_EQ(f.controller->snapshot().entries[1].status, PageStatus{});
  EXPECT_EQ(f.controller->set_agent_state("Foo", PageActivity::Working, std::nullopt).error(),
            "There is no page \u201cFoo\u201d.");
  f.controller->bump("3");
  f.controller->bump("nope");
  EXPECT_EQ(f.controller->snapshot().entries[2].changes, 1u);
}

TEST(PagesController, RefreshWithoutTheCurrentKeyShowsTheFirstPage) {
  ControllerFixture f(3);
  ASSERT_TRUE(f.controller->go_to(2).switched);
  f.host->rows.pop_back();
  f.controller->refresh();
  EXPECT_EQ(f.controller->snapshot().current, 0u);
  EXPECT_EQ(f.controller->snapshot().entries.size(), 2u);
}

TEST(PagesController, QuietPagesAreReportedOnce) {
  ControllerFixture f(2);
  f.controller->note_page("2");
  f.now += 400;
  f.controller->note_page("2");
  f.now += 999;
  EXPECT_TRUE(f.controller->activity_now().empty());
  f.now += 1;
  EXPECT_EQ(f.controller->activity_now(), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(f.controller->activity_now().empty());
  // Quiet again soon after the report: it waits until 500 ms have passed.
  f.controller->note_page("2");
  f.now += 1000;
  EXPECT_EQ(f.controller->activity_now(), (std::vector<std::string>{"2"}));
}

}  // namespace
}  // namespace ui::pages::controller
