// One object of the list: its common members, its kind's members, refusals
// and unknown members.

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "io/mqli/decode.hpp"
#include "io/mqli/encode.hpp"
#include "io/mqli/test_support.hpp"

namespace io::mqli {
namespace {

using testing::json;
using testing::kPng1x1;
using testing::text_of;

constexpr std::string_view kId = R"("id":"0123abcd-4567-89ab-cdef-0123456789ab")";
constexpr std::string_view kFrameBox = R"("shape":{"kind":"rectangle","rect":[0,0,10,10]})";

std::string obj(std::string_view kind, std::string_view more = "") {
  std::string s = "{";
  s += kId;
  s += R"(,"kind":")";
  s += kind;
  s += "\"";
  if (!more.empty()) {
    s += ",";
    s += more;
  }
  s += "}";
  return s;
}

std::expected<MqliObject, DecodeError> read(std::string_view text) {
  return decode::read_object(json(text));
}

std::string written(std::string_view text) {
  const auto o = read(text);
  EXPECT_TRUE(o) << text;
  return o ? text_of(encode::object_to_value(*o)) : std::string();
}

// Parts most objects leave unset live on the heap: an unset part reads as
// its default, equals a set default, and copies never share.
TEST(Objects, HeapPartsReadAsDefaultsAndCopyDeeply) {
  // A million bare groups must fit a dozen times their text (about 110 bytes
  // each) with the reader's own working memory beside them.
  EXPECT_LE(sizeof(MqliObject), 560u);

  const MqliObject unset;
  EXPECT_EQ(unset.stroke->width, 1);
  EXPECT_EQ(unset.fill->kind, PaintKind::None);
  EXPECT_EQ(unset.text->character.family, "Sans Serif");
  EXPECT_FALSE(unset.shape);

  MqliObject set_default;
  set_default.text->string = "";
  set_default.stroke->width = 1;
  EXPECT_EQ(set_default, unset);

  MqliObject a;
  a.stroke->width = 2;
  a.shape = MqliRectShape{};
  a.shape->x = 1;
  MqliObject b = a;
  b.stroke->width = 3;
  b.shape->x = 5;
  EXPECT_EQ(a.stroke->width, 2);
  EXPECT_EQ(a.shape->x, 1);
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  const std::optional<MqliRectShape> plain = a.shape;
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->x, 1);
  a.shape = std::nullopt;
  EXPECT_FALSE(a.shape);
  EXPECT_NE(a, b);
}

// Unknown members: an empty set is a null pointer that reads, compares and
// iterates as an empty map; copies never share.
TEST(Objects, ExtrasReadAsAMapAndCopyDeeply) {
  Extras none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.find("a"), none.end());
  EXPECT_FALSE(none.contains("a"));
  EXPECT_EQ(none.erase("a"), 0u);
  EXPECT_EQ(none, Extras{});
  EXPECT_THROW((void)std::as_const(none).at("a"), std::out_of_range);

  Extras e;
  e.emplace_hint(e.end(), "b", 2);
  e["a"] = 1;
  e.insert(e.end(), JsonValue::object_t{{"c", 3}}.extract("c"));
  std::string keys;
  for (const auto& [k, v] : e) keys += k;
  EXPECT_EQ(keys, "abc");
  EXPECT_EQ(e.at("b"), 2);
  EXPECT_EQ(e, (Extras{{"a", 1}, {"b", 2.0}, {"c", 3}}));  // numbers by value

  Extras copy = e;
  copy["a"] = "changed";
  EXPECT_EQ(e.at("a"), 1);
  copy = e;
  EXPECT_EQ(copy, e);
  copy.erase("a");
  copy.erase("b");
  copy.erase(copy.find("c"));
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy, none);  // emptied equals never filled
  e.clear();
  EXPECT_EQ(e, none);
}

// Reading leaves the parts a file gives at their defaults unset, so a bare
// path costs no stroke record.
TEST(Objects, DefaultPartsReadStayUnset) {
  // The members as the writer puts a default fill and stroke.
  const std::string defaults = R"("fill":)" + text_of(encode::paint_to_value(MqliPaint{})) +
                               R"(,"stroke":)" + text_of(encode::stroke_to_value(MqliStroke{}));
  const auto p = read(obj("path", R"("path":{"contours":[]},)" + defaults));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->fill.is_set());
  EXPECT_FALSE(p->stroke.is_set());
  // Unset, they are still written.
  const JsonValue again = encode::object_to_value(*p);
  EXPECT_EQ(text_of(again["stroke"]), text_of(encode::stroke_to_value(MqliStroke{})));
  const auto wide = read(obj("path", R"("path":{"contours":[]},"stroke":{"width":3})"));
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->stroke.is_set());
  EXPECT_EQ(wide->stroke->width, 3);
}

TEST(Objects, Refusals) {
  struct Case {
    std::string in;
    const char* reason;
  };
  const Case cases[] = {
      {"[1]", "an object has no id"},
      {"7", "an object has no id"},
      {"null", "an object has no id"},
      {R"({"kind":"frame"})", "an object has no id"},
      {R"({"id":"00000000-0000-0000-0000-000000000000","kind":"layer"})", "an object has no id"},
      {R"({"kind":"Frame"})", "an object has no id"},
      {obj("Frame"), "unknown object kind"},
      {std::string("{") + std::string(kId) + "}", "unknown object kind"},
      {obj("layer", R"("parent":null)"), "an object's parent is not an id"},
      {obj("layer", R"("parent":"x")"), "an object's parent is not an id"},
      {obj("frame"), "a frame has no box"},
      {obj("frame", R"("shape":{"kind":"Rectangle","rect":[0,0,1,1]})"), "a frame has no box"},
      {obj("image"), "a placed image could not be decoded"},
      {obj("image",
           R"("image":"/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgU")"),
       "a placed image could not be decoded"},
      {obj("path", R"("fill":{"kind":"Solid"})"), "unknown paint kind"},
      {obj("layer", R"("stroke":{"paint":[]})"), "unknown paint kind"},
      {obj("path", R"("moreFills":[{"kind":"solid"},{}])"), "unknown paint kind"},
      {obj("group", R"("instance":{"overrides":{"a":{"fill":1}}})"), "unknown paint kind"},
  };
  for (const Case& c : cases) {
    const auto o = read(c.in);
    ASSERT_FALSE(o) << c.in;
    EXPECT_EQ(message(o.error()), c.reason) << c.in;
  }
}

TEST(Objects, IdsAndParentsInEveryAcceptedSpelling) {
  const auto a = read(R"({"id":"{0123ABCD-4567-89AB-CDEF-0123456789AB}","kind":"group",
                          "parent":"0123ABCD-4567-89AB-CDEF-0123456789AC"})");
  ASSERT_TRUE(a);
  EXPECT_EQ(
      text_of(encode::object_to_value(*a)),
      R"({"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"group","name":"","parent":"0123abcd-4567-89ab-cdef-0123456789ac"})");
  EXPECT_TRUE(read(obj("layer")));  // no parent is fine
}

TEST(Objects, CommonMembersReadLenientlyAndWrittenSparsely) {
  struct Case {
    std::string in;
    std::string members;  // what the layer writes besides id, kind and name
  };
  const Case cases[] = {
      {R"("hidden":"true","collapsed":false,"locked":1)", ""},
      {R"("hidden":true,"collapsed":true,"locked":true)",
       R"("collapsed":true,"hidden":true,"locked":true)"},
      {R"("opacity":1.7)", ""},
      {R"("opacity":-1)", R"("opacity":0)"},
      {R"("opacity":0.25)", R"("opacity":0.25)"},
      {R"("blendMode":"multiply")", ""},
      {R"("blendMode":"Color Dodge")", R"("blendMode":"Color Dodge")"},
      {R"("layerColor":5)", R"("layerColor":"#ff000000")"},
      {R"("layerColor":"#80FF0000")", R"("layerColor":"#80ff0000")"},
      {R"("mask":true)", R"("mask":{"clip":true,"inverted":false})"},
      {R"("mask":{"clip":false,"inverted":"yes","m":2})",
       R"("mask":{"clip":false,"inverted":false,"m":2})"},
      {R"("textWrap":-5)", R"("textWrap":0)"},
      {R"("textWrap":"wide")", R"("textWrap":0)"},
      {R"("clip":"true","liftedFrom":7)", ""},
      {R"("clip":true,"liftedFrom":"div.card > p")", R"("clip":true,"liftedFrom":"div.card > p")"},
      {R"("page":"nope")", ""},
      {R"("page":"0123abcd-4567-89ab-cdef-0123456789ac")",
       R"("page":"0123abcd-4567-89ab-cdef-0123456789ac")"},
      {R"("tokens":{"fill":"t-1","stroke":3})", R"("tokens":{"fill":"t-1","stroke":""})"},
      {R"("tokens":[1])", ""},
      {R"("name":5)", ""},
  };
  const std::string head =
      R"({"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"layer","name":"")";
  for (const Case& c : cases) {
    const auto o = json("{" + (c.members.empty() ? std::string() : c.members) + "}");
    JsonValue full = json(head + "}");
    for (const auto& [k, v] : o.items()) full[k] = v;
    EXPECT_EQ(written(obj("layer", c.in)), text_of(full)) << c.in;
  }
}

TEST(Objects, LayoutMembers) {
  struct Case {
    const char* layout;
    const char* out;  // "" when the layout is at its defaults and not written
  };
  const Case cases[] = {
      {R"({"width":"Hug"})", ""},
      {R"({"constraints":["end"]})", ""},
      {R"({"minWidth":0,"maxWidth":-1,"preview":true})", ""},
      {R"({"width":"hug","height":"fill","constraints":["scale","center"]})",
       R"({"absolute":false,"constraints":["scale","center"],"height":"fill","width":"hug"})"},
      {R"({"minWidth":0.5,"preview":"fixed","absolute":true,"x":[1]})",
       R"({"absolute":true,"constraints":["start","start"],"height":"fixed","minWidth":0.5,"preview":"fixed","width":"fixed","x":[1]})"},
  };
  for (const Case& c : cases) {
    const std::string w = written(obj("group", std::string(R"("layout":)") + c.layout));
    const auto v = json(w);
    if (std::string_view(c.out).empty()) {
      EXPECT_FALSE(v.contains("layout")) << c.layout;
    } else {
      EXPECT_EQ(text_of(v["layout"]), c.out) << c.layout;
    }
  }
}

TEST(Objects, KindsWriteTheirOwnMembersOnly) {
  // A group reads a transform but does not write it; a layer reads a fill
  // but writes none; a path without a stroke writes the default one.
  const auto g = read(obj("group", R"("transform":[2,0,0,2,1,1],"autoLayout":{"gap":3})"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->transform, (Matrix{2, 0, 0, 2, 1, 1}));
  EXPECT_FALSE(g->auto_layout);
  EXPECT_EQ(
      text_of(encode::object_to_value(*g)),
      R"({"autoLayout":{"gap":3},"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"group","name":""})");

  EXPECT_EQ(written(obj("layer", R"("fill":{"kind":"solid"},"stroke":{"width":3})")),
            R"({"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"layer","name":""})");
  EXPECT_EQ(
      written(obj("path")),
      R"({"fill":{"kind":"none"},"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"path","name":"","path":{"contours":[],"fillRule":"nonzero"},"stroke":{"cap":"butt","dashes":[],"join":"miter","miterLimit":10,"paint":{"color":"#ff000000","kind":"solid"},"width":1}})");

  // clipsContent is a frame's member; on a path it is an unknown member.
  const auto p = read(obj("path", R"("clipsContent":false)"));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->clips_content);
  EXPECT_EQ(p->extras.at("clipsContent"), false);
  const auto f =
      read(obj("frame", std::string(kFrameBox) + R"(,"clipsContent":false,"exported":0)"));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->clips_content);
  EXPECT_TRUE(f->exported);

  const std::string image =
      obj("image", std::string(R"("image":")") + std::string(kPng1x1) +
                       R"(","transform":[1,0,0,1,5],"fill":{"kind":"solid"})");
  EXPECT_EQ(
      written(image),
      text_of(json(
          R"({"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"image","name":"","image":")" +
          std::string(kPng1x1) + R"(","transform":[1,0,0,1,0,0]})")));

  const auto t = read(obj("text", R"("text":{"string":"x"},"transform":[1,0,0,1,3,4])"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text->string, "x");
  const auto tv = encode::object_to_value(*t);
  EXPECT_EQ(text_of(tv["transform"]), "[1,0,0,1,3,4]");
  EXPECT_TRUE(tv.contains("fill"));
  EXPECT_TRUE(tv.contains("stroke"));
}

TEST(Objects, PathShapeKeptOnlyWhenItMatches) {
  const std::string outline =
      R"("path":{"contours":[{"closed":true,"nodes":[{"anchor":[0,0]},{"anchor":[20,0]},{"anchor":[20,10]},{"anchor":[0,10]}]}],"fillRule":"nonzero"})";
  const std::string shape = R"("shape":{"kind":"rectangle","rect":[0,0,20,10]})";
  EXPECT_TRUE(read(obj("path", outline + "," + shape))->shape);
  std::string moved = outline;
  moved.replace(moved.find("[20,10]"), 7, "[20,11]");
  EXPECT_FALSE(read(obj("path", moved + "," + shape))->shape);
  EXPECT_TRUE(read(obj("path"))) << "a path without a shape is fine";
}

TEST(Objects, UnknownMembersOfEveryKindSurvive) {
  const std::string extra = R"("motion":{"tracks":[{"k":[1,2.5,null]}]},"owner":"agent","x":{})";
  for (const char* kind : {"layer", "group", "path", "text", "frame"}) {
    std::string more = extra;
    if (std::string_view(kind) == "frame") more += "," + std::string(kFrameBox);
    const auto v = json(written(obj(kind, more)));
    EXPECT_EQ(text_of(v["motion"]), R"({"tracks":[{"k":[1,2.5,null]}]})") << kind;
    EXPECT_EQ(v["owner"], "agent") << kind;
    EXPECT_EQ(v["x"], JsonValue::object()) << kind;
  }
}

TEST(Objects, FramesWithEverything) {
  const std::string in =
      R"({"autoLayout":{"counter":"end","counterGap":4,"direction":"vertical","gap":8,"padding":[1,2,3,4],"primary":"center","spaceBetween":false,"wrap":true},)"
      R"("browserView":{"on":false,"scroll":[0,40],"url":"https://example.com/"},"clipsContent":false,"component":{"placement":[1,0,0,1,0,0],"set":"","variant":{}},"exported":false,)"
      R"("fill":{"color":"#ffffffff","kind":"solid"},"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"frame",)"
      R"("moreFills":[{"kind":"none"}],"moreStrokes":[{"cap":"round","dashes":[1],"join":"miter","miterLimit":10,"paint":{"kind":"none"},"width":2}],)"
      R"("name":"Card","parent":"0123abcd-4567-89ab-cdef-0123456789aa",)"
      R"("shape":{"corners":["round","round","round","round"],"kind":"rectangle","placement":[1,0,0,1,0,0],"radii":[4,4,4,4],"rect":[0,0,320,200]},)"
      R"("stroke":{"cap":"butt","dashes":[],"join":"miter","miterLimit":10,"paint":{"color":"#ff000000","kind":"solid"},"width":1}})";
  // component is a group's member: on a frame it travels as an unknown one.
  const auto f = read(in);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->component);
  EXPECT_TRUE(f->extras.contains("component"));
  EXPECT_EQ(text_of(encode::object_to_value(*f)), in);
}

}  // namespace
}  // namespace io::mqli
