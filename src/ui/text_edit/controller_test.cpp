#include "ui/text_edit/controller.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "text/test_support.hpp"

namespace ui::text_edit {
namespace {

[[maybe_unused]] const auto& fonts = text::testing::use_test_fonts();

struct Recorder {
  std::vector<TextEdit> edits;
  std::vector<std::pair<std::size_t, std::size_t>> selections;
};

std::shared_ptr<text::layout::TextEngine> shared_engine() {
  static auto engine = std::make_shared<text::layout::TextEngine>();
  return engine;
}

std::unique_ptr<TextEditController> make(std::string_view text, Recorder& rec) {
  TextEditHost host;
  host.record_edit = [&rec](const TextEdit& e) { rec.edits.push_back(e); };
  host.selection_changed = [&rec](std::size_t c, std::size_t a) {
    rec.selections.emplace_back(c, a);
  };
  return std::make_unique<TextEditController>(text::format::TextContent::plain(text),
                                              shared_engine(), std::move(host));
}

void at(TextEditController& c, std::size_t caret, std::size_t anchor) {
  c.set_selection(caret, anchor);
}
void at(TextEditController& c, std::size_t caret) { c.set_selection(caret, caret); }

// ICU's boundaries of a UTF-8 text as byte offsets, 0 and the end included.
std::vector<std::size_t> icu_stops(const std::string& s, bool words) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), err)
            : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
  EXPECT_TRUE(U_SUCCESS(err));
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  it->setText(u);
  std::vector<std::size_t> out;
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
    std::string prefix;
    u.tempSubString(0, b).toUTF8String(prefix);
    out.push_back(prefix.size());
  }
  return out;
}

// The three word classes read from ICU's own character properties.
int icu_class(UChar32 c) {
  if (u_isUWhiteSpace(c)) return 0;
  if (c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c)) return 1;
  const auto cat = u_charType(c);
  if (cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER || cat == U_NON_SPACING_MARK ||
      cat == U_COMBINING_SPACING_MARK || cat == U_ENCLOSING_MARK)
    return 1;
  return 2;
}

const std::vector<std::string> kCorpus = {
    "👍🏽 ok",
    "👩‍👩‍👧‍👦 family",
    "🇫🇷🇩🇪!",
    "cafe\u0301 na\u0308ive",
    "한국어 텍스트",
    "ภาษาไทย ง่าย",
    "日本語、中文。",
    "a, b; (c) -- d...e\nf\n\ng",
    "x\u200By\u00A0z_w 42",
};

TEST(TextEditController, GraphemeStopsMatchIcu) {
  for (const auto& s : kCorpus) {
    Recorder rec;
    auto c = make(s, rec);
    at(*c, 0);
    std::vector<std::size_t> right{0};
    while (c->move_caret(CaretMotion::Right, false) != EditOutcome::Unchanged)
      right.push_back(c->caret());
    std::vector<std::size_t> left{c->caret()};
    while (c->move_caret(CaretMotion::Left, false) != EditOutcome::Unchanged)
      left.insert(left.begin(), c->caret());
    const auto icu = icu_stops(s, false);
    EXPECT_EQ(right, icu) << s;
    EXPECT_EQ(left, icu) << s;
  }
}

TEST(TextEditController, CodePointSteppingIsNotAGraphemeSegmenter) {
  // The control: stepping by character splits the emoji sequences.
  int differ = 0;
  for (const auto& s : kCorpus) {
    std::vector<std::size_t> stops{0};
    for (const char* p = s.c_str(); *p;) {
      p = g_utf8_next_char(p);
      stops.push_back(static_cast<std::size_t>(p - s.c_str()));
    }
    if (stops != icu_stops(s, false)) ++differ;
  }
  EXPECT_GE(differ, 3);
}

TEST(TextEditController, WordStopsFollowTheThreeClasses) {
  for (const auto& s : kCorpus) {
    // Class of each character by ICU's properties, and where the class
    // changes (a line feed is an edge on both sides).
    std::vector<std::size_t> offs;
    std::vector<int> cls;
    std::vector<UChar32> chars;
    for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
      offs.push_back(static_cast<std::size_t>(i));
      UChar32 ch;
      U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), ch);
      chars.push_back(ch);
      cls.push_back(icu_class(ch));
    }
    offs.push_back(s.size());
    Recorder rec;
    auto c = make(s, rec);
    at(*c, 0);
    std::vector<std::size_t> stops;
    while (c->move_caret(CaretMotion::WordRight, false) != EditOutcome::Unchanged)
      stops.push_back(c->caret());
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back(), s.size());
    std::size_t from = 0;
    for (const std::size_t stop : stops) {
      // Between two stops: one run of a non-space class, then spaces; or one
      // line feed alone.
      std::size_t k = 0;
      while (offs[k] < from) ++k;
      std::size_t e = k;
      while (offs[e] < stop) ++e;
      if (chars[k] == '\n') {
        EXPECT_EQ(e, k + 1) << s;
      } else {
        std::size_t j = k;
        if (cls[k] != 0)
          while (j < e && cls[j] == cls[k]) ++j;
        while (j < e && cls[j] == 0 && chars[j] != '\n') ++j;
        EXPECT_EQ(j, e) << s << " stop " << stop;
        // And the move went as far as it could.
        if (e < chars.size() && chars[e] != '\n' && j > k) {
          const bool more_space = cls[e] == 0;
          const bool same_run = cls[k] != 0 && cls[e] == cls[k] && cls[e - 1] == cls[k];
          EXPECT_FALSE(more_space || same_run) << s << " stop " << stop;
        }
      }
      from = stop;
    }
    // ICU's word boundaries inside letter runs of one script never cut a
    // run of class 1 that ICU sees as one word.
    const auto icu_words = icu_stops(s, true);
    for (std::size_t k = 1; k < chars.size(); ++k) {
      if (cls[k] == 1 && cls[k - 1] == 1) {
        const bool icu_cut =
            std::find(icu_words.begin(), icu_words.end(), offs[k]) != icu_words.end();
        const bool our_cut = std::find(stops.begin(), stops.end(), offs[k]) != stops.end();
        if (!icu_cut) {
          EXPECT_FALSE(our_cut) << s << " at " << offs[k];
        }
      }
    }
  }
}

TEST(TextEditController, EmptyText) {
  Recorder rec;
  auto c = make("", rec);
  for (int m = 0; m <= 16; ++m) {
    if (m == int(CaretMotion::SelectAll)) continue;
    EXPECT_EQ(c->move_caret(CaretMotion(m), false), EditOutcome::Unchanged) << m;
  }
  EXPECT_EQ(c->move_caret(CaretMotion::SelectAll, false), EditOutcome::SelectionChanged);
  EXPECT_EQ(c->caret(), 0u);
  EXPECT_EQ(c->anchor(), 0u);
  EXPECT_EQ(c->move_caret(CaretMotion::InsertNewline, false), EditOutcome::TextChanged);
  EXPECT_EQ(c->text(), "\n");
  EXPECT_EQ(c->caret(), 1u);
  EXPECT_TRUE(rec.edits.size() == 1 && rec.edits[0].kind == TextEditKind::Newline);
}

TEST(TextEditController, WordMoves) {
  Recorder rec;
  auto c = make("ab cd", rec);
  const std::vector<std::size_t> left{3, 0};
  for (auto want : left) {
    c->move_caret(CaretMotion::WordLeft, false);
    EXPECT_EQ(c->caret(), want);
  }
  for (auto want : {3u, 5u}) {
    c->move_caret(CaretMotion::WordRight, false);
    EXPECT_EQ(c->caret(), want);
  }
  auto d = make("ab\n\ncd", rec);
  at(*d, 2);
  for (auto want : {3u, 4u, 6u}) {
    d->move_caret(CaretMotion::WordRight, false);
    EXPECT_EQ(d->caret(), want);
  }
  for (auto want : {4u, 3u, 2u, 0u}) {
    d->move_caret(CaretMotion::WordLeft, false);
    EXPECT_EQ(d->caret(), want);
  }
}

TEST(TextEditController, DoubleClickSelections) {
  struct Case {
    const char* text;
    std::size_t at;
    std::size_t anchor, caret;
  };
  const Case cases[] = {
      {"a\n\nb", 2, 2, 2},         // an empty line selects nothing
      {"a\n\nb", 1, 0, 1},         // end of a line: its last word
      {"foo, bar", 3, 3, 4},       // the comma alone
      {"foo, bar", 4, 4, 5},       // the space alone
      {"foo, bar", 6, 5, 8},       // a word
      {"cafe\u0301 x", 2, 0, 6},   // a combining accent stays in the word
      {"x\u200By", 1, 1, 4},       // zero-width space is other
      {"foo", 99, 0, 3},           // past the end: clamped
  };
  for (const auto& k : cases) {
    Recorder rec;
    auto c = make(k.text, rec);
    c->select_word_at(k.at);
    EXPECT_EQ(c->anchor(), k.anchor) << k.text << " " << k.at;
    EXPECT_EQ(c->caret(), k.caret) << k.text << " " << k.at;
    EXPECT_EQ(rec.selections.size(), 1u);
  }
}

TEST(TextEditController, WordClasses) {
  EXPECT_EQ(word_class(U'\u200B'), 2);
  EXPECT_EQ(word_class(U'\u00A0'), 0);
  EXPECT_EQ(word_class(U'\u0085'), 0);
  EXPECT_EQ(word_class(U'\u0301'), 1);
  EXPECT_EQ(word_class(U'_'), 1);
  EXPECT_EQ(word_class(U'٣'), 1);
  EXPECT_EQ(word_class(U','), 2);
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
}

TEST(TextEditController, ShiftLeftExtendsAndLeftCollapses) {
  Recorder rec;
  auto c = make("héllo", rec);
  at(*c, 3);
  EXPECT_EQ(c->move_caret(CaretMotion::Left, true), EditOutcome::SelectionChanged);
  EXPECT_EQ(c->caret(), 1u);
  EXPECT_EQ(c->anchor(), 3u);
  EXPECT_EQ(c->move_caret(CaretMotion::Left, false), EditOutcome::SelectionChanged);
  EXPECT_EQ(c->caret(), 1u);
  EXPECT_EQ(c->anchor(), 1u);
  at(*c, 1, 4);
  c->move_caret(CaretMotion::Right, false);
  EXPECT_EQ(c->caret(), 4u);
  EXPECT_EQ(c->anchor(), 4u);
  at(*c, 0);
  rec.selections.clear();
  EXPECT_EQ(c->move_caret(CaretMotion::Left, false), EditOutcome::Unchanged);
  EXPECT_TRUE(rec.selections.empty());
}

TEST(TextEditController, VerticalMovesKeepTheGoalColumn) {
  Recorder rec;
  const std::string text = "a long first line of text\nab\nanother long third line";
  auto c = make(text, rec);
  at(*c, 22);  // far right on the first line
  const auto laid = c->layout();
  ASSERT_EQ(laid->lines.size(), 3u);
  const double x = laid->x_at(22);
  EXPECT_EQ(c->move_caret(CaretMotion::LineDown, false), EditOutcome::SelectionChanged);
  EXPECT_EQ(c->caret(), 28u);  // the end of the short line
  ASSERT_TRUE(c->goal_x().has_value());
  EXPECT_DOUBLE_EQ(*c->goal_x(), x);
  c->move_caret(CaretMotion::LineDown, false);
  const auto third = laid->lines[2];
  EXPECT_EQ(c->caret(), laid->hit_test(x, third.baseline - third.ascent / 2));
  EXPECT_GT(c->caret(), 29u + 15u);
  c->move_caret(CaretMotion::LineDown, false);
  EXPECT_EQ(c->caret(), text.size());
  c->move_caret(CaretMotion::Left, false);
  EXPECT_FALSE(c->goal_x().has_value());
  at(*c, 5);
  c->move_caret(CaretMotion::LineUp, false);
  EXPECT_EQ(c->caret(), 0u);
}

TEST(TextEditController, LineAndParagraphMoves) {
  Recorder rec;
  auto c = make("ab\ncd\nef", rec);
  at(*c, 4);
  c->move_caret(CaretMotion::LineStart, false);
  EXPECT_EQ(c->caret(), 3u);
  c->move_caret(CaretMotion::LineEnd, false);
  EXPECT_EQ(c->caret(), 5u);
  c->move_caret(CaretMotion::ParagraphUp, false);
  EXPECT_EQ(c->caret(), 3u);
  c->move_caret(CaretMotion::ParagraphUp, false);
  EXPECT_EQ(c->caret(), 0u);
  c->move_caret(CaretMotion::ParagraphDown, false);
  EXPECT_EQ(c->caret(), 2u);
  c->move_caret(CaretMotion::ParagraphDown, false);
  EXPECT_EQ(c->caret(), 5u);
  c->select_line_at(4);
  EXPECT_EQ(c->anchor(), 3u);
  EXPECT_EQ(c->caret(), 5u);
  rec.selections.clear();
  c->move_caret(CaretMotion::SelectAll, false);
  c->move_caret(CaretMotion::SelectAll, false);
  EXPECT_EQ(rec.selections.size(), 2u);
}

TEST(TextEditController, TypingRunsMergeOnlyWithinAWord) {
  Recorder rec;
  auto c = make("", rec);
  for (const char* t : {"a", "b", "c", " ", "d", "e"}) c->replace_range(c->caret(), c->caret(), t, TextEditKind::Typed);
  std::vector<bool> merges;
  for (const auto& e : rec.edits) merges.push_back(e.merge);
  EXPECT_EQ(merges, (std::vector<bool>{false, true, true, false, false, true}));
  c->move_caret(CaretMotion::Left, false);
  c->move_caret(CaretMotion::Right, false);
  c->replace_range(c->caret(), c->caret(), "f", TextEditKind::Typed);
  EXPECT_FALSE(rec.edits.back().merge);  // a caret move came between
  c->replace_range(c->caret(), c->caret(), "g h", TextEditKind::Typed);
  EXPECT_FALSE(rec.edits.back().merge);  // holds a space
  c->move_caret(CaretMotion::DeleteBackward, false);
  c->replace_range(c->caret(), c->caret(), "i", TextEditKind::Typed);
  EXPECT_FALSE(rec.edits.back().merge);  // a deletion came between
  EXPECT_EQ(c->text(), "abc defg i");
  const auto& last = rec.edits.back();
  EXPECT_EQ(last.caret_after, 10u);
  EXPECT_EQ(last.start, 9u);
}

TEST(TextEditController, DeletionsAndTheirKinds) {
  Recorder rec;
  auto c = make("ab cd 👍🏽", rec);
  EXPECT_EQ(c->move_caret(CaretMotion::DeleteBackward, false), EditOutcome::TextChanged);
  EXPECT_EQ(c->text(), "ab cd ");  // the whole emoji with its skin tone
  EXPECT_EQ(rec.edits.back().kind, TextEditKind::DeleteChar);
  EXPECT_EQ(c->move_caret(CaretMotion::DeleteWordBackward, false), EditOutcome::TextChanged);
  EXPECT_EQ(c->text(), "ab ");
  EXPECT_EQ(rec.edits.back().kind, TextEditKind::DeleteWord);
  EXPECT_EQ(c->move_caret(CaretMotion::DeleteForward, false), EditOutcome::Unchanged);
  at(*c, 0, 2);
  EXPECT_EQ(c->move_caret(CaretMotion::DeleteWordForward, false), EditOutcome::TextChanged);
  EXPECT_EQ(c->text(), " ");
  EXPECT_EQ(rec.edits.back().kind, TextEditKind::DeleteChar);
  EXPECT_EQ(rec.edits.back().removed, "ab");
}

TEST(TextEditController, InputMethodSurroundingAndDeletion) {
  Recorder rec;
  auto c = make("héllo", rec);
  at(*c, 6);
  EXPECT_TRUE(c->delete_surrounding(-2, 2));
  EXPECT_EQ(c->caret(), 4u);
  EXPECT_EQ(c->text(), "hél");
  EXPECT_EQ(rec.edits.back().kind, TextEditKind::InputMethodDelete);

  auto d = make("abcd", rec);
  at(*d, 2);
  EXPECT_FALSE(d->delete_surrounding(-3, 3));
  EXPECT_EQ(d->text(), "abcd");
  EXPECT_FALSE(d->delete_surrounding(5, 1));
  EXPECT_FALSE(d->delete_surrounding(0, 0));
  EXPECT_TRUE(d->delete_surrounding(0, 100));
  EXPECT_EQ(d->text(), "ab");

  auto e = make("one\ntwo three\nfour", rec);
  at(*e, 8, 1);
  const auto s = e->surrounding();
  EXPECT_EQ(s.paragraph, "two three");
  EXPECT_EQ(s.cursor, 4u);
  EXPECT_EQ(s.anchor, 0u);
  at(*e, 5, 17);
  EXPECT_EQ(e->surrounding().anchor, 9u);
}

TEST(TextEditController, PreeditAndOutsideOffsets) {
  Recorder rec;
  auto c = make("héllo", rec);
  at(*c, 1);
  c->set_preedit("ñx", 1, {});
  ASSERT_TRUE(c->preedit());
  EXPECT_EQ(c->preedit()->cursor, 0u);  // snapped back inside the ñ
  EXPECT_EQ(c->layout_request().text, "hñxéllo");
  EXPECT_EQ(c->request().text, "héllo");
  c->set_preedit("", 0, {});
  EXPECT_FALSE(c->preedit());
  c->set_selection(99, 2);
  EXPECT_EQ(c->caret(), 6u);
  EXPECT_EQ(c->anchor(), 1u);
  c->set_content(text::format::TextContent::plain("hé"));
  EXPECT_EQ(c->caret(), 3u);  // past the new end: to the end
  EXPECT_EQ(c->anchor(), 1u);
  c->set_selection(3, 3);
  EXPECT_EQ(char_index_of("héllo wörld", 3), 2u);
  EXPECT_EQ(byte_offset_of("héllo wörld", 2), 3u);
  EXPECT_EQ(byte_offset_of("héllo wörld", 5), 6u);
  EXPECT_EQ(byte_offset_of("héllo", 99), 6u);
  EXPECT_FALSE(c->selected_text());
  c->set_selection(0, 3);
  EXPECT_EQ(c->selected_text(), "hé");
}

}  // namespace
}  // namespace ui::text_edit
