#include "io/import/doc.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "io/mqli/encode.hpp"

namespace io::import::doc {
namespace {

using namespace io::mqli;

TEST(NewObject, EveryKindStartsAtTheDefaults) {
  for (int k = 0; k <= 5; ++k) {
    const auto kind = static_cast<MqliObjectKind>(k);
    const MqliObject o = new_object(kind);
    EXPECT_EQ(o.kind, kind);
    EXPECT_EQ(o.id.bytes[6] >> 4, 4);
    EXPECT_EQ(o.id.bytes[8] >> 6, 2);
    EXPECT_EQ(o.opacity, 1);
    EXPECT_TRUE(o.transform.is_identity());
    EXPECT_TRUE(o.visible && !o.locked && o.expanded && o.clips_content && o.exported);
    EXPECT_EQ(o.fill->kind, PaintKind::None);
    EXPECT_EQ(o.fill->color, MqliColor::opaque_black());
    EXPECT_EQ(o.stroke->paint, MqliPaint::solid(MqliColor::opaque_black()));
    EXPECT_EQ(o.stroke->width, 1);
    EXPECT_EQ(o.stroke->miter_limit, 10);
    EXPECT_EQ(o.stroke->arrow_scale, 100);
    EXPECT_EQ(o.text->character.family, "Sans Serif");
    EXPECT_EQ(o.text->character.style, "Regular");
    EXPECT_EQ(o.text->character.size, 24);
    EXPECT_EQ(o.text->horizontalScale, 100);
    EXPECT_EQ(o.text->verticalScale, 100);
    EXPECT_EQ(o.text->paragraph.hyphenMinWord, 6);
    EXPECT_EQ(o.text->paragraph.hyphenMinBefore, 2);
    EXPECT_EQ(o.text->paragraph.hyphenMinAfter, 3);
    EXPECT_FALSE(o.shape || o.image || o.mask || o.auto_layout || o.browser_view || o.component ||
                 o.instance || o.layer_color || o.text_wrap);
    EXPECT_TRUE(o.path.contours.empty() && !o.path.even_odd);
  }
}

TEST(NewObject, IdsNeverRepeatAcrossThreads) {
  std::vector<MqliObject> a;
  std::vector<MqliObject> b;
  std::thread t([&] {
    for (int i = 0; i < 5000; ++i) a.push_back(new_object(MqliObjectKind::Path));
  });
  for (int i = 0; i < 5000; ++i) b.push_back(new_object(MqliObjectKind::Path));
  t.join();
  std::set<Uuid> ids;
  for (const auto* list : {&a, &b})
    for (const MqliObject& o : *list) ids.insert(o.id);
  EXPECT_EQ(ids.size(), 10000u);
}

TEST(NewObject, ImagesCarryNoPaintsInTheFile) {
  MqliObject img = new_object(MqliObjectKind::Image);
  img.fill = MqliPaint::solid({1, 2, 3, 255});
  img.more_strokes = {MqliStroke{}, MqliStroke{}};
  const JsonValue v = encode::object_to_value(img);
  EXPECT_FALSE(v.contains("fill") || v.contains("stroke") || v.contains("moreStrokes"));
  EXPECT_EQ(v["image"], "");
}

}  // namespace
}  // namespace io::import::doc
