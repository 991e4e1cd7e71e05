#include "model/rich_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace model::rich {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TextRun, NewRunHasTheDefaultsAndSharesOneRichText) {
  const TextRun a = TextRun::make("");
  const TextRun b = TextRun::make("Hello\nworld");
  EXPECT_TRUE(a.text.empty());
  EXPECT_EQ(a.family, "Sans Serif");
  EXPECT_EQ(a.style, "Regular");
  EXPECT_EQ(a.size, 24.0);
  EXPECT_EQ(a.tracking, 0.0);
  EXPECT_EQ(a.align, TextAlign::Left);
  EXPECT_FALSE(a.area);
  EXPECT_EQ(b.text, "Hello\nworld");
  EXPECT_EQ(a.rich.get(), b.rich.get());
  EXPECT_EQ(a.rich.get(), RichText::shared_default().get());
  EXPECT_TRUE(a.rich->is_default());
}

TEST(TextRun, SharedDefaultIsOneRecordAcrossThreads) {
  std::vector<const RichText*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = RichText::shared_default().get(); });
  }
  for (auto& t : threads) t.join();
  for (const RichText* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(RichText, DefaultsOfTheFormats) {
  const CharFormat c;
  EXPECT_EQ(c.family, "Sans Serif");
  EXPECT_EQ(c.style, "Regular");
  EXPECT_EQ(c.size, 24.0);
  EXPECT_EQ(c.tracking, 0.0);
  EXPECT_EQ(c.baseline_shift, 0.0);
  EXPECT_EQ(c.text_case, TextCase::Normal);
  EXPECT_FALSE(c.underline);
  EXPECT_FALSE(c.strikethrough);
  EXPECT_TRUE(c.features->empty());
  EXPECT_FALSE(c.fill);
  EXPECT_FALSE(c.character_style);
  EXPECT_TRUE(AttrMap::same(c.keep, AttrMap::shared_empty()));

  const ParaFormat p;
  EXPECT_EQ(p.align, TextAlign::Left);
  EXPECT_FALSE(p.leading);
  EXPECT_FALSE(p.hyphenate);
  EXPECT_EQ(p.hyphen_min_word, 6u);
  EXPECT_EQ(p.hyphen_min_before, 2u);
  EXPECT_EQ(p.hyphen_min_after, 3u);
  EXPECT_EQ(p.left_indent + p.right_indent + p.first_line_indent + p.space_before + p.space_after,
            0.0);
  EXPECT_FALSE(p.paragraph_style);

  const RichText r;
  EXPECT_EQ(r.kerning, Kerning::Metrics);
  EXPECT_EQ(r.horizontal_scale, 100.0);
  EXPECT_EQ(r.vertical_scale, 100.0);
  EXPECT_EQ(r.vertical_align, VerticalAlign::Top);
  EXPECT_TRUE(r.kerns->empty());
  EXPECT_TRUE(r.runs->empty());
  EXPECT_TRUE(r.para_formats->empty());
  EXPECT_FALSE(r.on_path);
  EXPECT_FALSE(r.thread_next);
  EXPECT_TRUE(r.is_default());
  // Each default holds fresh empty containers of its own.
  EXPECT_NE(CharFormat().features.get(), CharFormat().features.get());
}

TEST(RichText, RichMutCopiesASharedRecordAndEditsAPrivateOneInPlace) {
  TextRun older = TextRun::make("abc");
  older.rich_mut().horizontal_scale = 80;  // leaves the process default alone
  EXPECT_TRUE(RichText::shared_default()->is_default());
  EXPECT_EQ(older.rich->horizontal_scale, 80);

  TextRun newer = older;  // a second snapshot shares the record
  const RichText* shared = older.rich.get();
  newer.rich_mut().kerning = Kerning::None;
  EXPECT_EQ(older.rich->kerning, Kerning::Metrics);
  EXPECT_EQ(older.rich.get(), shared);
  EXPECT_NE(newer.rich.get(), shared);
  EXPECT_EQ(newer.rich->horizontal_scale, 80);  // the clone kept the other fields
  // The clone shares its own parts with the original.
  EXPECT_EQ(newer.rich->runs.get(), older.rich->runs.get());

  // Now nobody else holds it: the next edit happens in place.
  const RichText* own = newer.rich.get();
  newer.rich_mut().vertical_scale = 50;
  EXPECT_EQ(newer.rich.get(), own);
}

TEST(RichText, RichMutNeverWritesARecordThatWasNotMadeMutable) {
  // Records made const (by hand, or copied into a const object) are copied
  // before any edit, even when a single run holds them: writing one through
  // a const_cast would be undefined behaviour.
  RichText plain;
  plain.horizontal_scale = 90;
  const auto made_const = [&] { return std::make_shared<const RichText>(plain); };
  const auto copied_from_mutable = [&] {
    const auto mutable_record = share(plain);
    return std::make_shared<const RichText>(*mutable_record);  // the mark is not copied
  };
  for (const auto& make : {std::function<std::shared_ptr<const RichText>()>(made_const),
                           std::function<std::shared_ptr<const RichText>()>(copied_from_mutable)}) {
    TextRun run = TextRun::make("abc");
    run.rich = make();
    const std::shared_ptr<const RichText> original = run.rich;
    const RichText* before = original.get();
    EXPECT_FALSE(original->origin.is_mutable());
    run.rich_mut().kerning = Kerning::None;
    EXPECT_NE(run.rich.get(), before);
    EXPECT_EQ(original->kerning, Kerning::Metrics);
    EXPECT_EQ(run.rich->horizontal_scale, 90);
    EXPECT_TRUE(run.rich->origin.is_mutable());

    // The copy is the run's own mutable record now: edited in place.
    const RichText* own = run.rich.get();
    run.rich_mut().vertical_scale = 70;
    EXPECT_EQ(run.rich.get(), own);
  }
  // Copies and clones of a mutable record are not marked.
  const auto marked = share(RichText{});
  EXPECT_TRUE(marked->origin.is_mutable());
  EXPECT_FALSE(marked->clone().origin.is_mutable());
  RichText assigned;
  assigned = *marked;
  EXPECT_FALSE(assigned.origin.is_mutable());
}

TEST(RichText, FormatEquality) {
  CharFormat a;
  CharFormat same_features = a;
  same_features.features = std::make_shared<const FeatureMap>(*a.features);
  EXPECT_EQ(a, same_features);  // distinct maps, same content

  CharFormat b = a;
  AttrMap::insert(b.keep, "characterStyle", nlohmann::json("Missing"));
  EXPECT_NE(a, b);  // differ only in keep

  struct Row {
    const char* what;
    CharFormat (*change)(CharFormat);
  };
  const Row rows[] = {
      {"family",
       [](CharFormat f) {
         f.family = SharedText("Serif");
         return f;
       }},
      {"style",
       [](CharFormat f) {
         f.style = SharedText("Bold");
         return f;
       }},
      {"size",
       [](CharFormat f) {
         f.size = 12;
         return f;
       }},
      {"tracking",
       [](CharFormat f) {
         f.tracking = 50;
         return f;
       }},
      {"shift",
       [](CharFormat f) {
         f.baseline_shift = 2;
         return f;
       }},
      {"case",
       [](CharFormat f) {
         f.text_case = TextCase::SmallCaps;
         return f;
       }},
      {"underline",
       [](CharFormat f) {
         f.underline = true;
         return f;
       }},
      {"strike",
       [](CharFormat f) {
         f.strikethrough = true;
         return f;
       }},
      {"features",
       [](CharFormat f) {
         f.features = std::make_shared<const FeatureMap>(FeatureMap{{"liga", 0}});
         return f;
       }},
      {"fill",
       [](CharFormat f) {
         f.fill = paint::Rgba{};
         return f;
       }},
      {"character style",
       [](CharFormat f) {
         f.character_style = TextStyleId{3};
         return f;
       }},
      {"NaN size",
       [](CharFormat f) {
         f.size = std::nan("");
         return f;
       }},
  };
  for (const Row& row : rows) EXPECT_NE(a, row.change(a)) << row.what;
  // Zero and negative zero are one number.
  CharFormat neg = a;
  neg.tracking = -0.0;
  EXPECT_EQ(a, neg);

  ParaFormat p;
  ParaFormat q = p;
  q.leading = 30;
  EXPECT_NE(p, q);
  q = p;
  q.hyphen_min_after = 4;
  EXPECT_NE(p, q);
}

TEST(RichText, EqualityAndIsDefaultSeeEveryField) {
  struct Row {
    const char* what;
    void (*change)(RichText&);
  };
  const Row rows[] = {
      {"kerning", [](RichText& r) { r.kerning = Kerning::None; }},
      {"kerns",
       [](RichText& r) {
         r.kerns = std::make_shared<const KernMap>(KernMap{{1, -20}});
       }},
      {"scale", [](RichText& r) { r.vertical_scale = 90; }},
      {"vertical align", [](RichText& r) { r.vertical_align = VerticalAlign::Bottom; }},
      {"runs",
       [](RichText& r) {
         r.runs = std::make_shared<const std::vector<rich::Run>>(
             std::vector<rich::Run>{{0, 1, CharFormat{}}});
       }},
      {"para formats",
       [](RichText& r) {
         r.para_formats = std::make_shared<const ParaFormatMap>(ParaFormatMap{{0, ParaFormat{}}});
       }},
      {"path", [](RichText& r) { r.on_path = std::make_shared<const TextPath>(); }},
      {"thread", [](RichText& r) { r.thread_next = base::Uuid{}; }},
      {"base", [](RichText& r) { r.base.underline = true; }},
      {"para", [](RichText& r) { r.para.space_after = 3; }},
      {"keep", [](RichText& r) { AttrMap::insert(r.keep, "x", nlohmann::json(1)); }},
  };
  for (const Row& row : rows) {
    RichText r;
    row.change(r);
    EXPECT_FALSE(r.is_default()) << row.what;
    EXPECT_NE(r, RichText{}) << row.what;
  }
  // A text path compares its content.
  TextPath a;
  TextPath b;
  b.path = std::make_shared<const geom::BezPath>(geom::BezPath{geom::PathEl::move_to({1, 1})});
  EXPECT_NE(a, b);
  b.path = std::make_shared<const geom::BezPath>();
  EXPECT_EQ(a, b);
  b.flipped = true;
  EXPECT_NE(a, b);
}

TEST(TextRun, BaseFormatsComeFromTheRun) {
  TextRun run = TextRun::make("x");
  run.size = 48;
  run.family = SharedText("Serif");
  run.style = SharedText("Bold");
  run.tracking = 25;
  run.align = TextAlign::JustifyCenter;
  run.rich_mut().base.underline = true;
  run.rich_mut().para.space_before = 4;
  const CharFormat c = run.base_char_format();
  EXPECT_EQ(c.size, 48);
  EXPECT_EQ(run.rich->base.size, 24);
  EXPECT_EQ(c.family, "Serif");
  EXPECT_EQ(c.style, "Bold");
  EXPECT_EQ(c.tracking, 25);
  EXPECT_TRUE(c.underline);
  const ParaFormat p = run.base_para_format();
  EXPECT_EQ(p.align, TextAlign::JustifyCenter);
  EXPECT_EQ(p.space_before, 4);
  EXPECT_EQ(run.rich->para.align, TextAlign::Left);
}

TEST(TextRun, EqualityComparesRunFields) {
  const TextRun a = TextRun::make("abc");
  EXPECT_EQ(a, TextRun::make("abc"));
  EXPECT_NE(a, TextRun::make("abd"));
  TextRun b = a;
  b.area = TextArea{100, 50};
  EXPECT_NE(a, b);
  b = a;
  b.rich_mut().kerning = Kerning::None;
  EXPECT_NE(a, b);
  b.rich_mut().kerning = Kerning::Metrics;
  EXPECT_EQ(a, b);  // a different record with equal content
}

TEST(TextRun, CheckedRefusesWhatTheFileCannotHold) {
  struct Row {
    const char* what;
    void (*change)(TextRun&);
    ContentErrorKind kind;
    const char* field;
  };
  const Row rows[] = {
      {"size", [](TextRun& t) { t.size = std::nan(""); }, ContentErrorKind::NotFinite, "size"},
      {"tracking", [](TextRun& t) { t.tracking = kInf; }, ContentErrorKind::NotFinite, "tracking"},
      {"area",
       [](TextRun& t) {
         t.area = TextArea{kInf, 1};
       },
       ContentErrorKind::NotFinite, "area"},
      {"scale", [](TextRun& t) { t.rich_mut().horizontal_scale = kInf; },
       ContentErrorKind::NotFinite, "horizontalScale"},
      {"base shift", [](TextRun& t) { t.rich_mut().base.baseline_shift = -kInf; },
       ContentErrorKind::NotFinite, "baselineShift"},
      {"leading", [](TextRun& t) { t.rich_mut().para.leading = std::nan(""); },
       ContentErrorKind::NotFinite, "leading"},
      {"kern amount",
       [](TextRun& t) {
         t.rich_mut().kerns = std::make_shared<const KernMap>(KernMap{{2, kInf}});
       },
       ContentErrorKind::NotFinite, "kerns[2]"},
      {"kern offset 0",
       [](TextRun& t) {
         t.rich_mut().kerns = std::make_shared<const KernMap>(KernMap{{0, 1}});
       },
       ContentErrorKind::OutOfRange, "kerns[0]"},
      {"kern past the end",
       [](TextRun& t) {
         t.rich_mut().kerns = std::make_shared<const KernMap>(KernMap{{6, 1}});
       },
       ContentErrorKind::OutOfRange, "kerns[6]"},
      {"overlapping runs",
       [](TextRun& t) {
         t.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(
             std::vector<rich::Run>{{0, 3, CharFormat{}}, {2, 4, CharFormat{}}});
       },
       ContentErrorKind::OutOfRange, "runs[1]"},
      {"runs out of order",
       [](TextRun& t) {
         t.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(
             std::vector<rich::Run>{{3, 4, CharFormat{}}, {0, 1, CharFormat{}}});
       },
       ContentErrorKind::OutOfRange, "runs[1]"},
      {"run wholly past the end",
       [](TextRun& t) {
         t.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(
             std::vector<rich::Run>{{7, 9, CharFormat{}}});
       },
       ContentErrorKind::OutOfRange, "runs[0]"},
      {"paragraph past the last",
       [](TextRun& t) {
         t.rich_mut().para_formats =
             std::make_shared<const ParaFormatMap>(ParaFormatMap{{2, ParaFormat{}}});
       },
       ContentErrorKind::OutOfRange, "paragraphs[2]"},
      {"text not UTF-8", [](TextRun& t) { t.text = SharedText("ab\xff"); },
       ContentErrorKind::NotUtf8, "text"},
      {"empty run",
       [](TextRun& t) {
         t.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(
             std::vector<rich::Run>{{2, 2, CharFormat{}}});
       },
       ContentErrorKind::OutOfRange, "runs[0]"},
      {"run format",
       [](TextRun& t) {
         CharFormat f;
         f.fill = paint::Rgba{std::nanf(""), 0, 0, 1};
         t.rich_mut().runs =
             std::make_shared<const std::vector<rich::Run>>(std::vector<rich::Run>{{0, 1, f}});
       },
       ContentErrorKind::NotFinite, "runs[0].fill"},
      {"paragraph",
       [](TextRun& t) {
         ParaFormat p;
         p.space_after = kInf;
         t.rich_mut().para_formats = std::make_shared<const ParaFormatMap>(ParaFormatMap{{1, p}});
       },
       ContentErrorKind::NotFinite, "paragraphs[1].spaceAfter"},
      {"path",
       [](TextRun& t) {
         TextPath p;
         p.path = std::make_shared<const geom::BezPath>(
             geom::BezPath{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({kInf, 0})});
         t.rich_mut().on_path = std::make_shared<const TextPath>(p);
       },
       ContentErrorKind::NotFinite, "path"},
  };
  for (const Row& row : rows) {
    TextRun t = TextRun::make("ab\ncd");
    row.change(t);
    const auto r = TextRun::checked(t);
    ASSERT_FALSE(r) << row.what;
    EXPECT_EQ(r.error().kind, row.kind) << row.what;
    EXPECT_EQ(r.error().field, row.field) << row.what;
  }
  TextRun ok = TextRun::make("ab\ncd");
  ok.rich_mut().para_formats =
      std::make_shared<const ParaFormatMap>(ParaFormatMap{{1, ParaFormat{}}});
  ok.rich_mut().kerns = std::make_shared<const KernMap>(KernMap{{1, -5}, {5, 3}});
  ok.rich_mut().runs =
      std::make_shared<const std::vector<rich::Run>>(std::vector<rich::Run>{{0, 5, CharFormat{}}});
  EXPECT_TRUE(TextRun::checked(ok));
}

}  // namespace
}  // namespace model::rich

namespace model::rich {
namespace {

TEST(TextRun, CheckedSnapsOffsetsAndResetsTheRecordBase) {
  // "a", then U+00E9 (2 bytes), then U+20AC (3 bytes): boundaries 0, 1, 3, 6.
  TextRun t = TextRun::make("a\xc3\xa9\xe2\x82\xac");
  t.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(
      std::vector<rich::Run>{{2, 4, CharFormat{}}, {5, 40, CharFormat{}}});
  t.rich_mut().kerns = std::make_shared<const KernMap>(KernMap{{2, 1.5}, {6, -1}});
  t.rich_mut().base.size = 99;  // not a live value: reset
  t.rich_mut().para.align = TextAlign::Right;
  const auto shared_before = t.rich;
  const auto r = TextRun::checked(t);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->rich->runs, (std::vector<rich::Run>{{1, 3, CharFormat{}}, {3, 6, CharFormat{}}}));
  EXPECT_EQ(*r->rich->kerns, (KernMap{{1, 1.5}, {6, -1}}));
  EXPECT_EQ(r->rich->base.size, 24);
  EXPECT_EQ(r->rich->para.align, TextAlign::Left);
  // The caller's record is untouched.
  EXPECT_EQ(shared_before->runs->front().start, 2u);
  EXPECT_EQ(shared_before->base.size, 99);

  // A run that snaps to nothing is refused.
  TextRun inside = TextRun::make("\xe2\x82\xac");
  inside.rich_mut().runs =
      std::make_shared<const std::vector<rich::Run>>(std::vector<rich::Run>{{1, 2, CharFormat{}}});
  EXPECT_FALSE(TextRun::checked(inside));

  // A clean run keeps sharing its record.
  const TextRun clean = TextRun::make("plain");
  EXPECT_EQ(TextRun::checked(clean)->rich.get(), clean.rich.get());
}

}  // namespace
}  // namespace model::rich
