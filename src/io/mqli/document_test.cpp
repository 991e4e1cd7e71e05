// Whole documents: the top level, versions and features, the object list and
// its checks, companion pictures, pages, artboards, guides and tokens.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/encode.hpp"
#include "io/mqli/test_support.hpp"
#include "io/mqli/util.hpp"

namespace io::mqli {
namespace {

using testing::doc_with_objects;
using testing::json;
using testing::kLayerA;
using testing::kLayerAId;
using testing::text_of;

MqliDecoded decoded(std::string_view text) {
  auto d = decode_document(text);
  EXPECT_TRUE(d) << (d ? "" : message(d.error())) << "\n" << text;
  return d ? std::move(*d) : MqliDecoded{};
}

std::string refusal(std::string_view text) {
  const auto d = decode_document(text);
  return d ? "(read)" : message(d.error());
}

std::string top(std::string_view members, int version = 5) {
  return fmt::format(R"({{"format":"marqueline","version":{},"width":100,"height":80{}{}}})",
                     version, members.empty() ? "" : ",", members);
}

// With one layer, so that the empty-document rule keeps the rest.
std::string top_layer(std::string_view members) {
  return top(std::string(R"("objects":[)") + std::string(kLayerA) + "]," + std::string(members));
}

std::string uuid_text(const Uuid& id) {
  std::string s;
  io::fmt_uuid(id, s);
  return s;
}

TEST(Documents, TopLevelRefusals) {
  struct Case {
    std::string in;
    const char* reason;
  };
  const Case cases[] = {
      {"[]", "the top level is not an object"},
      {"5", "the top level is not an object"},
      {"{}", "not a Marqueline document"},
      {R"({"format":"Marqueline","version":5,"width":1,"height":1})", "not a Marqueline document"},
      {R"({"format":"marqueline","width":1,"height":1})", "made by a newer Marqueline"},
      {R"({"format":"marqueline","version":7.5,"width":1,"height":1})",
       "made by a newer Marqueline"},
      {R"({"format":"marqueline","version":0,"width":1,"height":1})", "made by a newer Marqueline"},
      {R"({"format":"marqueline","version":-1,"width":1,"height":1})",
       "made by a newer Marqueline"},
      {R"({"format":"marqueline","version":"7","width":1,"height":1})",
       "made by a newer Marqueline"},
      {R"({"format":"marqueline","version":2147483648,"width":1,"height":1})",
       "made by a newer Marqueline"},
      {R"({"format":"marqueline","version":5,"width":0,"height":1})",
       "the artboard size is out of range"},
      {R"({"format":"marqueline","version":5,"width":1,"height":-1})",
       "the artboard size is out of range"},
      {R"({"format":"marqueline","version":5,"height":1})", "the artboard size is out of range"},
      {R"({"format":"marqueline","version":5,"width":"1","height":1})",
       "the artboard size is out of range"},
      {top(R"("objects":[5])"), "an object has no id"},
      {top(R"("objects":[null])"), "an object has no id"},
      {top(R"("objects":["x"])"), "an object has no id"},
      {top(R"("textStyles":[{"id":"x"}])"), "a text style has no id"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.in), c.reason) << c.in;
  EXPECT_EQ(decoded(R"({"format":"marqueline","version":7.0,"width":0.5,"height":0.5})").version,
            7);
}

TEST(Documents, ObjectListChecks) {
  const std::string group_a =
      R"({"id":"00000000-0000-4000-8000-0000000000a1","kind":"group","parent":"00000000-0000-4000-8000-00000000000a"})";
  const std::string text_t =
      R"({"id":"00000000-0000-4000-8000-0000000000b1","kind":"text","parent":"00000000-0000-4000-8000-00000000000a"})";
  const std::string under_text =
      R"({"id":"00000000-0000-4000-8000-0000000000b2","kind":"group","parent":"00000000-0000-4000-8000-0000000000b1"})";
  struct Case {
    std::string objects;
    const char* reason;
  };
  const Case cases[] = {
      {"[" + std::string(kLayerA) + "," + std::string(kLayerA) + "]", "two objects share an id"},
      {"[" + group_a + "," + std::string(kLayerA) + "]", "an object's parent is missing"},
      {R"([{"id":"00000000-0000-4000-8000-0000000000a1","kind":"group"}])",
       "an object sits outside every layer"},
      {"[" + std::string(kLayerA) + "," + text_t + "," + under_text + "]",
       "an object's parent is missing"},
      // The object reader's refusals come first, whatever the order.
      {"[" + group_a + R"(,{"id":"x","kind":"layer"}])", "an object has no id"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(doc_with_objects(c.objects)), c.reason) << c.objects;
  EXPECT_EQ(decoded(doc_with_objects("[" + std::string(kLayerA) + "," + group_a + "]"))
                .document.objects.size(),
            2u);
}

TEST(Documents, VersionsAndRequiredFeatures) {
  const auto v8 = decoded(R"({"format":"marqueline","version":8,"width":1,"height":1})");
  EXPECT_TRUE(v8.newer);
  const auto known = decoded(top(R"("requires":["motion-tracks","paint-layers",3])", 7));
  EXPECT_EQ(known.version, 7);
  EXPECT_EQ(known.requires_, (std::vector<std::string>{"motion-tracks", "paint-layers"}));
  EXPECT_FALSE(known.newer);
  const auto unknown = decoded(top(R"("requires":["motion-tracks","x"])"));
  EXPECT_EQ(unknown.unknown_features, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(unknown.newer);

  const auto version_of = [](const MqliDocument& d) { return to_json_value(d)["version"]; };
  MqliDocument d = decoded(top("")).document;
  EXPECT_EQ(version_of(d), 5);
  EXPECT_FALSE(to_json_value(d).contains("requires"));
  d.pages = {{"A", util::new_uuid(), {}}, {"B", util::new_uuid(), {}}};
  EXPECT_EQ(version_of(d), 6);
  d.pages.resize(1);
  d.extras["motion"] = JsonValue::object();
  EXPECT_EQ(version_of(d), 7);
  EXPECT_EQ(to_json_value(d)["requires"], JsonValue::array({"motion-tracks"}));
  d.extras.clear();
  d.objects[0].extras["brushStroke"] = 1;
  EXPECT_EQ(to_json_value(d)["requires"], JsonValue::array({"paint-layers"}));
  d.objects[0].extras["motion"] = 1;
  d.requires_ = {"x", "paint-layers"};
  EXPECT_EQ(to_json_value(d)["requires"], JsonValue::array({"x", "paint-layers", "motion-tracks"}));
}

TEST(Documents, EmptyDocumentKeepsOnlyItsSizeGeneratorRequiresAndUnknownMembers) {
  const auto d =
      decoded(
          top(R"("objects":[],"background":"#ff102030","generator":"G 1","requires":["x"],)"
              R"("guides":[{"position":3}],"tokens":[{"kind":"spacing","name":"s","value":{"number":4}}],)"
              R"("textStyles":[{"id":"0123abcd-4567-89ab-cdef-0123456789ab"}],"exportAssets":["0123abcd-4567-89ab-cdef-0123456789ab"],)"
              R"("locked":true,"later":{"a":[1]})"))
          .document;
  ASSERT_EQ(d.objects.size(), 1u);
  EXPECT_EQ(d.objects[0].name, "Layer 1");
  EXPECT_EQ(d.objects[0].layer_color, (MqliColor{79, 128, 255, 255}));
  EXPECT_EQ(d.objects[0].id.version(), 4);
  EXPECT_EQ(d.background, MqliColor::opaque_white());
  EXPECT_TRUE(d.guides.empty() && d.tokens.empty() && d.text_styles.empty());
  EXPECT_TRUE(d.export_assets.empty());
  EXPECT_FALSE(d.locked);
  EXPECT_EQ(d.generator, "G 1");
  EXPECT_EQ(d.requires_, std::vector<std::string>{"x"});
  EXPECT_EQ(text_of(d.extras.at("later")), R"({"a":[1]})");
  EXPECT_EQ(d.width, 100);

  // Two reads give two different default layers.
  EXPECT_NE(decoded(top("")).document.objects[0].id, decoded(top("")).document.objects[0].id);
}

TEST(Documents, UnknownTopLevelMembersNeverReplaceWrittenOnes) {
  MqliDocument d = decoded(top(R"("zz":{"n":[1,{"m":"x"}]},"Aa":null)")).document;
  d.extras["format"] = "other";
  d.extras["version"] = 99;
  const JsonValue v = to_json_value(d);
  EXPECT_EQ(v["format"], "marqueline");
  EXPECT_EQ(v["version"], 5);
  EXPECT_EQ(text_of(v["zz"]), R"({"n":[1,{"m":"x"}]})");
  EXPECT_TRUE(v.contains("Aa"));

  d.width = std::numeric_limits<double>::infinity();
  const std::string text = encode_document(d);
  EXPECT_NE(text.find(R"("width":null)"), std::string::npos);
  EXPECT_EQ(refusal(text), "the artboard size is out of range");
}

TEST(Documents, FlagsAndExportAssets) {
  const auto d = decoded(top_layer(
      R"("locked":"true","artboardsListed":1,"exportAssets":["0123ABCD-4567-89AB-CDEF-0123456789AB",5,"x","0123abcd-4567-89ab-cdef-0123456789ab"])"));
  EXPECT_FALSE(d.document.locked);
  EXPECT_FALSE(d.document.artboards_listed);
  ASSERT_EQ(d.document.export_assets.size(), 2u);  // duplicates are kept
  const JsonValue v = to_json_value(d.document);
  EXPECT_EQ(text_of(v["exportAssets"]),
            R"(["0123abcd-4567-89ab-cdef-0123456789ab","0123abcd-4567-89ab-cdef-0123456789ab"])");
  EXPECT_FALSE(v.contains("locked"));
  EXPECT_EQ(to_json_value(decoded(top_layer(R"("locked":true)")).document)["locked"], true);
}

// ---------------------------------------------------------------- companions

std::string png_of_size(std::uint32_t w, std::uint32_t h) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
  bytes += std::string(13, '\0');
  return base::base64_encode(bytes);
}

constexpr std::string_view kFrameId = "00000000-0000-4000-8000-0000000000f1";

std::string browser_frame(std::string_view url) {
  return fmt::format(
      R"({{"id":"{}","kind":"frame","parent":"{}","shape":{{"kind":"rectangle","rect":[10,20,200,100]}},"browserView":{{"url":"{}"}}}})",
      kFrameId, kLayerAId, url);
}

TEST(Documents, CompanionPicturesCarryABrowserViewsLastPicture) {
  MqliDocument d =
      decoded(doc_with_objects("[" + std::string(kLayerA) + "," +
                               browser_frame("https://User@WWW.Example.com:8080/p?q") + "]"))
          .document;
  d.objects[1].browser_view->picture = png_of_size(400, 200);
  d.objects[1].browser_view->picture_extras = {{"note", "kept"}};
  const JsonValue v = to_json_value(d);
  ASSERT_EQ(v["objects"].size(), 3u);
  const JsonValue& c = v["objects"][2];
  EXPECT_EQ(c["kind"], "image");
  EXPECT_EQ(c["browserPicture"], true);
  EXPECT_EQ(c["locked"], true);
  EXPECT_EQ(c["parent"], kFrameId);
  EXPECT_EQ(c["name"], "Last picture of www.example.com");
  EXPECT_EQ(c["note"], "kept");
  EXPECT_EQ(text_of(c["transform"]), "[0.5,0,0,0.5,10,20]");
  EXPECT_EQ(c["id"], util::uuid_to_value(util::uuid_v5(d.objects[1].id, "browser-view-picture")));
  EXPECT_EQ(to_json_value(d)["objects"][2]["id"], c["id"]);  // stable

  // Reading it back restores the picture into the frame; no image object.
  const MqliDocument back = decoded(text_of(v)).document;
  EXPECT_EQ(back, d);

  // A companion before its frame is an ordinary image object; one without a
  // readable PNG is dropped.
  JsonValue early = v;
  std::swap(early["objects"][1], early["objects"][2]);
  EXPECT_EQ(refusal(text_of(early)), "an object's parent is missing");
  JsonValue unreadable = v;
  unreadable["objects"][2]["image"] = "bm90IGEgcGljdHVyZQ==";
  const MqliDocument dropped = decoded(text_of(unreadable)).document;
  EXPECT_EQ(dropped.objects.size(), 2u);
  EXPECT_FALSE(dropped.objects[1].browser_view->picture);

  // A box with a negative width is measured from its smaller corner; a
  // placed box gets no companion.
  d.objects[1].shape->width = -200;
  EXPECT_EQ(text_of(to_json_value(d)["objects"][2]["transform"]), "[0.5,0,0,0.5,-190,20]");
  d.objects[1].shape->placement.e = 1;
  EXPECT_EQ(to_json_value(d)["objects"].size(), 2u);
}

// A file past the size read in pieces has its objects read ahead on worker
// threads: they come out in file order, a companion picture far down the
// list still finds its frame, and the first refusal in file order is the
// one reported.
TEST(Documents, ALongListReadAheadKeepsFileOrderCompanionsAndTheFirstRefusal) {
  constexpr int kPaths = 40'000;
  const auto list = [&](int bad_at, std::string_view bad) {
    std::string objects = "[" + std::string(kLayerA) + "," + browser_frame("https://example.com/");
    for (int i = 0; i < kPaths; ++i) {
      objects += ',';
      if (i == bad_at) {
        objects += bad;
        continue;
      }
      objects += fmt::format(
          R"({{"id":"00000000-0000-4000-8000-{:012x}","kind":"path","name":"Path {}","parent":"{}",)"
          R"("path":{{"contours":[{{"closed":true,"nodes":[{{"anchor":[{},0]}},{{"anchor":[1,1]}}]}}]}}}})",
          0x1000 + i, i, kLayerAId, i);
    }
    objects += fmt::format(
        R"(,{{"id":"00000000-0000-4000-8000-0000000000f2","kind":"image","parent":"{}",)"
        R"("browserPicture":true,"image":"{}"}})",
        kFrameId, png_of_size(40, 20));
    return doc_with_objects(objects + "]");
  };
  const std::string text = list(-1, "");
  ASSERT_GT(text.size(), base::json::ParseOptions{}.large_text_bytes);
  const MqliDocument d = decoded(text).document;
  ASSERT_EQ(d.objects.size(), std::size_t{kPaths} + 2) << "the companion folds into its frame";
  ASSERT_TRUE(d.objects[1].browser_view);
  EXPECT_EQ(d.objects[1].browser_view->picture, png_of_size(40, 20));
  for (int i = 0; i < kPaths; ++i) {
    const MqliObject& o = d.objects[std::size_t(i) + 2];
    ASSERT_EQ(o.name, fmt::format("Path {}", i));
    ASSERT_EQ(o.path.contours[0].nodes[0].anchor.x, i);
  }

  // Two refusals: the earlier one in the file is the one reported.
  std::string twice = list(30'000, R"({"id":"00000000-0000-4000-8000-00000000aaaa","kind":"blob"})");
  const std::string later_id = fmt::format(R"("id":"00000000-0000-4000-8000-{:012x}",)", 0x1000 + 35'000);
  const std::size_t later = twice.find(later_id);
  ASSERT_NE(later, std::string::npos);
  twice.erase(later, later_id.size());
  EXPECT_EQ(refusal(twice), "unknown object kind");
  EXPECT_EQ(refusal(list(35'000, R"({"kind":"path"})")), "an object has no id");
}

TEST(Documents, CompanionNamesUseTheAddressHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@Example.COM:8443/a/b?c#d", "example.com"},
      {"http://[2001:DB8::1]:8080/", "2001:db8::1"},
      {"example.com/page", "page"},
      {"", "page"},
      {"https:///path", "page"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(encode::url_host_for_name(url), host) << url;
}

// The writer streams the object and token lists; its text must equal that of
// the whole value, whatever sits under the lists' names.
TEST(Documents, StreamedTextEqualsTheWholeValuesText) {
  MqliDocument with_tokens = decoded(top_layer(
      R"("tokens":[{"id":"t1","kind":"color","name":"Red","value":{"color":"#ffff0000"}}],)"
      R"("tokenModes":["Dark"])")).document;
  MqliDocument browser = decoded(doc_with_objects("[" + std::string(kLayerA) + "," +
                                                  browser_frame("https://example.com/") + "]"))
                             .document;
  browser.objects[1].browser_view->picture = png_of_size(4, 2);
  MqliDocument named_like_lists = decoded(top_layer(R"("zz":1)")).document;
  named_like_lists.extras["objects"] = "not the list";
  named_like_lists.extras["tokens"] = JsonValue::array({1, 2});
  MqliDocument tokens_over_extras = with_tokens;
  tokens_over_extras.extras["tokens"] = "not the list";
  const struct {
    const char* name;
    MqliDocument doc;
  } cases[] = {
      {"empty", MqliDocument::make()},
      {"tokens", with_tokens},
      {"a companion picture", browser},
      {"extras named like the lists", named_like_lists},
      {"tokens beside an extra of their name", tokens_over_extras},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_document(c.doc), text_of(to_json_value(c.doc)));
  }
  EXPECT_NE(encode_document(named_like_lists).find(R"("tokens":[1,2])"), std::string::npos);
}

TEST(Documents, LargeFilesReadAsSmallOnesDo) {
  constexpr int kObjects = 50'000;
  // A list of tens of thousands of objects, megabytes of text, is read an
  // element at a time: each object reads as it does alone, and a refusal
  // deep inside is placed as in a small file.
  const auto object = [](int i) {
    return fmt::format(
        R"({{"id":"00000000-0000-4000-8000-{:012x}","kind":"group","parent":"{}",)"
        R"("name":"Group {} \u00e9\"]","opacity":0.{},"locked":{}{}}})",
        i + 1000, kLayerAId, i, i % 10, i % 2 == 0 ? "true" : "false",
        i == kObjects / 2 ? R"(,"extra":[-0,1e3])" : "");
  };
  std::string list = "[" + std::string(kLayerA);
  for (int i = 0; i < kObjects; ++i) list += "," + object(i);
  list += "]";
  const std::string text = doc_with_objects(list, R"(,"after":{"a":[1e3,"]"]})");
  ASSERT_GT(text.size(), 5u << 20);
  const auto large = decode_document(text);
  ASSERT_TRUE(large) << large.error().detail;
  ASSERT_EQ(large->document.objects.size(), static_cast<std::size_t>(kObjects) + 1);
  for (const int i : {0, 1, kObjects / 2, kObjects - 1}) {
    const auto alone = decode_document(doc_with_objects("[" + std::string(kLayerA) + "," +
                                                        object(i) + "]"));
    ASSERT_TRUE(alone);
    EXPECT_EQ(large->document.objects[static_cast<std::size_t>(i) + 1], alone->document.objects[1])
        << i;
  }
  // Number kinds as the text has them: -0 and 1e3 are floats.
  const JsonValue& extra = large->document.objects[kObjects / 2 + 1].extras.at("extra");
  ASSERT_TRUE(extra[0].is_number_float() && extra[1].is_number_float()) << extra.dump();
  EXPECT_TRUE(std::signbit(extra[0].get<double>()));
  const auto small = decode_document(doc_with_objects("[]", R"(,"after":{"a":[1e3,"]"]})"));
  ASSERT_TRUE(small);
  EXPECT_EQ(text_of(large->document.extras.at("after")), text_of(small->document.extras.at("after")));

  // A key repeated in the last object: its line and column in characters.
  std::string repeated = text;
  const std::size_t at = repeated.rfind(R"("locked")");
  repeated.insert(at, R"("name":"again",)");
  const auto refused = decode_document(repeated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail,
            fmt::format(R"(the key "name" occurs twice in one object (line 1, column {}))",
                        base::count_chars(std::string_view(repeated).substr(0, at)) + 1));
}

// ---------------------------------------------------------------- pages

TEST(Pages, ReadNamedUniquelyAndNormalised) {
  const auto d =
      decoded(
          top(R"("pages":[{"id":"00000000-0000-4000-8000-000000000001","name":""},)"
              R"({"id":"00000000-0000-4000-8000-000000000002","name":"  "},)"
              R"({"id":"00000000-0000-4000-8000-000000000003","name":"Page 1","x":1},)"
              R"({"id":"00000000-0000-4000-8000-000000000001","name":"Other"},{"name":"no id"},7],)"
              R"("currentPage":"00000000-0000-4000-8000-000000000009",)"
              R"("objects":[{"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","page":"00000000-0000-4000-8000-000000000002"},)"
              R"({"id":"00000000-0000-4000-8000-00000000000b","kind":"layer","page":"nope"}],)"
              R"("guides":[{"position":12,"axis":"Vertical"},{"axis":"vertical"},{"position":3,"axis":"vertical","page":"00000000-0000-4000-8000-000000000003"}])"))
          .document;
  ASSERT_EQ(d.pages.size(), 3u);
  EXPECT_EQ(d.pages[0].name, "Page 1");
  EXPECT_EQ(d.pages[1].name, "Page 2");
  EXPECT_EQ(d.pages[2].name, "Page 1 2");
  EXPECT_EQ(d.pages[2].extras.at("x"), 1);
  const Uuid first = d.pages[0].id;
  EXPECT_EQ(d.current_page, first);

  // The layer with a bogus page moves to the first page; page 3 gets a new
  // layer at the end of the list.
  ASSERT_EQ(d.objects.size(), 3u);
  EXPECT_EQ(d.objects[1].page, first);
  EXPECT_EQ(d.objects[2].name, "Layer 1");
  EXPECT_EQ(d.objects[2].page, d.pages[2].id);

  ASSERT_EQ(d.guides.size(), 2u);
  EXPECT_FALSE(d.guides[0].vertical);
  EXPECT_EQ(d.guides[0].page, first);
  EXPECT_TRUE(d.guides[1].vertical);
  EXPECT_EQ(d.guides[1].page, d.pages[2].id);

  // The default artboard (fixed id) on the first page, a new one on each other.
  ASSERT_EQ(d.artboards.size(), 3u);
  EXPECT_EQ(uuid_text(d.artboards[0].id), "a64944e6-2b31-4a97-8a97-1b3f6e4c9c01");
  EXPECT_EQ(d.artboards[0].page, first);
  EXPECT_EQ(d.artboards[1].page, d.pages[1].id);
  EXPECT_EQ(d.artboards[2].page, d.pages[2].id);
  EXPECT_EQ(d.artboards[1].width, 100);
  EXPECT_EQ(d.artboards[1].height, 80);

  const auto again = decoded(top(
      R"("pages":[{"id":"00000000-0000-4000-8000-000000000001"},{"id":"00000000-0000-4000-8000-000000000002"}])"));
  const auto twice = decoded(top(
      R"("pages":[{"id":"00000000-0000-4000-8000-000000000001"},{"id":"00000000-0000-4000-8000-000000000002"}])"));
  EXPECT_EQ(again.document.artboards[0].id, twice.document.artboards[0].id);
  EXPECT_NE(again.document.artboards[1].id, twice.document.artboards[1].id);
  EXPECT_NE(again.document.objects[0].id, twice.document.objects[0].id);
}

TEST(Pages, ArtboardsListedAndWithoutPages) {
  const auto listed = decoded(
      top(R"("artboardsListed":true,"pages":[{"id":"00000000-0000-4000-8000-000000000001"}])"));
  EXPECT_TRUE(listed.document.artboards.empty());
  EXPECT_EQ(to_json_value(listed.document)["artboardsListed"], true);

  // Without a pages member currentPage is ignored and nothing is normalised.
  const auto bare = decoded(top(
      R"("currentPage":"00000000-0000-4000-8000-000000000001","objects":[{"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","page":"00000000-0000-4000-8000-000000000007"}])"));
  EXPECT_FALSE(bare.document.current_page);
  EXPECT_TRUE(bare.document.artboards.empty());
  EXPECT_EQ(uuid_text(*bare.document.objects[0].page), "00000000-0000-4000-8000-000000000007");
}

TEST(Pages, ArtboardsReadAndWritten) {
  const auto d =
      decoded(
          top_layer(
              R"("artboardsListed":true,"artboards":[)"
              R"({"id":"00000000-0000-4000-8000-000000000021","width":0,"height":5},)"
              R"({"id":"00000000-0000-4000-8000-000000000022","width":5},)"
              R"({"width":5,"height":5},)"
              R"({"id":"00000000-0000-4000-8000-000000000023","name":"A","x":"left","y":4,"width":50,"height":40.5,"background":"bad","exported":false,"z":[]}])"))
          .document;
  ASSERT_EQ(d.artboards.size(), 1u);
  JsonValue::array_t out;
  encode::artboards_to_value(d.artboards, out);
  EXPECT_EQ(
      text_of(JsonValue(out)),
      R"([{"background":"#ffffffff","exported":false,"height":40.5,"id":"00000000-0000-4000-8000-000000000023","name":"A","width":50,"x":0,"y":4,"z":[]}])");

  MqliDocument withpages = d;
  withpages.pages = {{"P", util::new_uuid(), {{"e", 1}}}};
  withpages.current_page = util::new_uuid();  // names no page: the first is written
  withpages.guides = {{2.5, {{"g", true}}, withpages.pages[0].id, true}};
  const JsonValue v = to_json_value(withpages);
  EXPECT_EQ(v["currentPage"], util::uuid_to_value(withpages.pages[0].id));
  EXPECT_EQ(v["pages"][0]["e"], 1);
  EXPECT_EQ(v["guides"][0]["axis"], "vertical");
  EXPECT_EQ(v["guides"][0]["g"], true);
}

// ---------------------------------------------------------------- tokens

TEST(Tokens, ReadByKindAndWrittenBack) {
  const auto d =
      decoded(
          top_layer(
              R"("tokens":[)"
              R"({"id":"s1","name":" gap ","kind":"spacing","value":{"color":"#fff","k":2},"description":"d"},)"
              R"({"id":"t1","name":"h1","kind":"type","value":{"type":{"weight":650.5,"size":0.01,"lineHeight":20,"f":1}}},)"
              R"({"id":"t2","name":"h2","kind":"type","value":{"type":{"weight":2000,"family":""}}},)"
              R"({"id":"t3","name":"h3","kind":"type","value":{"type":{"weight":0}}},)"
              R"({"id":"sh","name":"s","kind":"shadow","value":{"shadow":{}},"modes":{"dark":{"shadow":{"x":1,"inset":true,"q":0}}}},)"
              R"({"id":"c","name":"c","kind":"color","value":{"color":"#80112233"}},)"
              R"({"id":"e","name":"e","kind":"easing","value":{"text":"ease-in"}},)"
              R"({"name":"noid","kind":"radius","value":{"number":4}},)"
              R"({"id":"x","name":"bad","kind":"Color"},{"id":"y","name":"   ","kind":"color"},3],)"
              R"("tokenModes":["light","dark","light","",4],"tokenMode":"sepia")"))
          .document;
  ASSERT_EQ(d.tokens.size(), 8u);
  EXPECT_EQ(d.tokens[0].name, "gap");
  EXPECT_EQ(std::get<double>(d.tokens[0].value.form), 0);
  EXPECT_EQ(d.tokens[0].value.extras, (Extras{{"k", 2}}));
  const auto& t1 = std::get<MqliTypeStyle>(d.tokens[1].value.form);
  EXPECT_EQ(t1.weight, 400);
  EXPECT_EQ(t1.size, 0.1);
  EXPECT_EQ(std::get<MqliTypeStyle>(d.tokens[2].value.form).weight, 1000);
  EXPECT_EQ(std::get<MqliTypeStyle>(d.tokens[2].value.form).family, "");
  EXPECT_EQ(std::get<MqliTypeStyle>(d.tokens[3].value.form).weight, 1);
  EXPECT_EQ(std::get<MqliShadow>(d.tokens[4].value.form), MqliShadow{});
  EXPECT_EQ(std::get<MqliShadow>(d.tokens[4].modes.at("dark").form).y, 0);
  EXPECT_EQ(util::parse_uuid(d.tokens[7].id)->version(), 4);
  EXPECT_EQ(d.token_modes, (std::vector<std::string>{"light", "dark"}));
  EXPECT_EQ(d.token_mode, "light");

  JsonValue::array_t written;
  for (const MqliToken& t : d.tokens) written.push_back(encode::token_to_value(t));
  EXPECT_EQ(
      text_of(written[0]),
      R"({"description":"d","id":"s1","kind":"spacing","name":"gap","value":{"k":2,"number":0}})");
  EXPECT_EQ(
      text_of(written[1]),
      R"({"id":"t1","kind":"type","name":"h1","value":{"type":{"f":1,"family":"Sans Serif","lineHeight":20,"size":0.1,"tracking":0,"weight":400}}})");
  EXPECT_EQ(
      text_of(written[4]),
      R"({"id":"sh","kind":"shadow","modes":{"dark":{"shadow":{"blur":0,"color":"#ff000000","inset":true,"q":0,"spread":0,"x":1,"y":0}}},"name":"s","value":{"shadow":{"blur":4,"color":"#40000000","inset":false,"spread":0,"x":0,"y":2}}})");
  EXPECT_EQ(text_of(written[5]),
            R"({"id":"c","kind":"color","name":"c","value":{"color":"#80112233"}})");
  EXPECT_EQ(text_of(written[6]),
            R"({"id":"e","kind":"easing","name":"e","value":{"text":"ease-in"}})");
  const JsonValue v = to_json_value(d);
  EXPECT_EQ(text_of(v["tokenModes"]), R"(["light","dark"])");
  EXPECT_EQ(v["tokenMode"], "light");

  // Each load of a token without an id draws a new one.
  const std::string noid =
      top_layer(R"("tokens":[{"name":"n","kind":"duration","value":{"number":200}}])");
  EXPECT_NE(decoded(noid).document.tokens[0].id, decoded(noid).document.tokens[0].id);
}

TEST(Components, InsideComponentFlagsClimbToTheFirstComponentAncestor) {
  std::vector<MqliObject> objects(5);
  for (MqliObject& o : objects) o.id = util::new_uuid();
  objects[1].parent = objects[0].id;
  objects[1].component = MqliComponent{};
  objects[2].parent = objects[1].id;
  objects[3].parent = objects[2].id;
  objects[4].parent = util::new_uuid();  // names nothing
  // A cycle that never meets a component.
  std::vector<MqliObject> cycle(2);
  cycle[0].id = util::new_uuid();
  cycle[1].id = util::new_uuid();
  cycle[0].parent = cycle[1].id;
  cycle[1].parent = cycle[0].id;

  std::map<Uuid, bool> flags;
  const Uuid stranger = util::new_uuid();
  inside_component_flags(
      {objects[0].id, objects[1].id, objects[2].id, objects[3].id, objects[4].id, stranger},
      objects, flags);
  EXPECT_FALSE(flags.at(objects[0].id));
  EXPECT_FALSE(flags.at(objects[1].id));  // itself does not count
  EXPECT_TRUE(flags.at(objects[2].id));
  EXPECT_TRUE(flags.at(objects[3].id));
  EXPECT_FALSE(flags.at(objects[4].id));
  EXPECT_FALSE(flags.at(stranger));
  inside_component_flags({cycle[0].id}, cycle, flags);
  EXPECT_FALSE(flags.at(cycle[0].id));
}

}  // namespace
}  // namespace io::mqli
