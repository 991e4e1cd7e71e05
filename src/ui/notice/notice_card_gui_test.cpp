#include "ui/notice/notice_card.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace ui::notice {
namespace {

class NoticeCardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
  void SetUp() override {
    card = NoticeCard::create();
    g_object_ref_sink(card->root);
  }
  void TearDown() override { g_object_unref(card->root); }
  Dismissed record() {
    return std::make_shared<const std::function<void(const std::string&)>>(
        [this](const std::string& id) { dismissed.push_back(id); });
  }
  Notice plain(const char* id) {
    Notice n;
    n.id = id;
    n.title = std::string("Title ") + id;
    return n;
  }
  std::vector<std::string> row_texts() {
    std::vector<std::string> out;
    for (GtkWidget* row = gtk_widget_get_first_child(card->rows); row != nullptr;
         row = gtk_widget_get_next_sibling(row)) {
      out.emplace_back(gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(row))));
    }
    return out;
  }

  std::shared_ptr<NoticeCard> card;
  std::vector<std::string> dismissed;
};

TEST_F(NoticeCardTest, NoticesShowInPushOrderAndEachDismissalTellsOnce) {
  EXPECT_FALSE(gtk_widget_get_visible(card->root));
  card->push(plain("a"), record());
  card->push(plain("b"), record());
  card->push(plain("c"), record());
  EXPECT_TRUE(gtk_widget_get_visible(card->root));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(card->title)), "Title a");
  EXPECT_FALSE(gtk_widget_get_visible(card->intro));
  g_signal_emit_by_name(card->done, "clicked");
  EXPECT_EQ(card->current_id(), "b");
  g_signal_emit_by_name(card->close, "clicked");
  EXPECT_EQ(card->current_id(), "c");
  g_signal_emit_by_name(card->done, "clicked");
  EXPECT_EQ(dismissed, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(gtk_widget_get_visible(card->root));
  card->dismiss();  // nothing on screen: nobody is told
  EXPECT_EQ(dismissed.size(), 3u);
}

TEST_F(NoticeCardTest, ASecondCopyIsNeverQueued) {
  card->push(plain("a"), record());
  card->push(plain("b"), record());
  card->push(plain("a"), record());  // on screen
  card->push(plain("b"), record());  // waiting
  EXPECT_EQ(card->waiting(), 1u);
  card->dismiss();
  card->dismiss();
  EXPECT_EQ(dismissed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(card->current_id(), std::nullopt);
}

TEST_F(NoticeCardTest, ThePagesNoticeWithItsPictureAndAnAction) {
  card->push(pages_notice(), record());
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(card->title)), "Pages");
  EXPECT_TRUE(gtk_widget_get_visible(card->intro));
  EXPECT_TRUE(gtk_widget_get_visible(card->picture));
  EXPECT_NE(gtk_widget_get_first_child(card->picture), nullptr);
  EXPECT_EQ(row_texts(), (std::vector<std::string>{"Make", "Switch", "Find"}));
  EXPECT_FALSE(gtk_widget_get_visible(card->extra));

  int acted = 0;
  Notice with_action = plain("setup");
  with_action.action = std::make_pair(std::string("Show me"), std::function<void()>([&] { ++acted; }));
  card->push(with_action, record());
  card->dismiss();
  EXPECT_FALSE(gtk_widget_get_visible(card->picture));
  EXPECT_TRUE(gtk_widget_get_visible(card->extra));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(card->extra)), "Show me");
  g_signal_emit_by_name(card->extra, "clicked");
  EXPECT_EQ(acted, 1);
  EXPECT_EQ(card->current_id(), "setup");
}

}  // namespace
}  // namespace ui::notice
