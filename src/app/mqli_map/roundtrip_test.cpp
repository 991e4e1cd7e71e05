// Open, save and open again over a corpus of .mqli files that together hold
// every object kind, text with emoji and surrogate pairs, components and
// instances, tokens and modes, images, motion, paint layers and brush
// strokes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "app/mqli_map/test_support.hpp"
#include "base/json.hpp"
#include "io/import/doc.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/util.hpp"
#include "model/components/sync.hpp"
#include "model/diff.hpp"
#include "model/motion/track.hpp"
#include "model/tx/apply.hpp"
#include "base/testing/test_paths.hpp"

namespace app::mqli_map {
namespace {

using namespace io::mqli;
namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(MQL_SOURCE_DIR) / "tests/fixtures/mqli_roundtrip";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> corpus() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kCorpus))
    if (e.path().extension() == ".mqli") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

load::OpenedDocument open(std::string_view bytes) {
  auto opened = load::open_document(bytes, "Round trip", load::no_layout());
  EXPECT_TRUE(opened.has_value()) << (opened ? "" : load::message(opened.error()));
  return std::move(*opened);
}

std::string save_text(const LoadedDocument& loaded, const model::Document& doc) {
  return encode_document(save::document_to_file(doc, *loaded.base, {}));
}

nlohmann::json parse(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v.has_value());
  return v ? *v : nlohmann::json();
}

// The objects of a saved file by id, and the file without them.
std::map<std::string, nlohmann::json> objects_by_id(nlohmann::json& file) {
  std::map<std::string, nlohmann::json> out;
  for (nlohmann::json& o : file["objects"]) out.emplace(o["id"].get<std::string>(), o);
  file.erase("objects");
  return out;
}

TEST(RoundTrip, CorpusHoldsWhatItClaims) {
  // The corpus is only as good as what it exercises.
  std::set<std::string> kinds;
  bool emoji = false, instance = false, modes = false, image = false, motion = false,
       paint_layer = false, brush = false;
  for (const fs::path& file : corpus()) {
    const auto decoded = decode_document(read(file));
    ASSERT_TRUE(decoded.has_value()) << file;
    const MqliDocument& d = decoded->document;
    modes = modes || !d.token_modes.empty();
    for (const MqliObject& o : d.objects) {
      kinds.insert(std::string(name_of(o.kind)));
      emoji = emoji || o.text->string.find("\xF0\x9F") != std::string::npos;
      instance = instance || o.instance.has_value();
      image = image || o.image.has_value();
      motion = motion || o.extras.contains("motion");
      paint_layer = paint_layer || o.extras.contains("paintLayer");
      brush = brush || o.extras.contains("brushStroke");
    }
  }
  EXPECT_EQ(kinds.size(), 6u);
  EXPECT_TRUE(emoji && instance && modes && image && motion && paint_layer && brush);
}

TEST(RoundTrip, SavingAnUnchangedDocumentGivesTheCodecsBytes) {
  for (const fs::path& file : corpus()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = read(file);
    const auto decoded = decode_document(bytes);
    ASSERT_TRUE(decoded.has_value());
    const std::string codec = encode_document(decoded->document);
    EXPECT_EQ(codec, bytes) << "the fixture is not in the codec's own form";
    const load::OpenedDocument opened = open(bytes);
    EXPECT_EQ(save_text(opened.loaded, opened.loaded.document), codec);
  }
}

TEST(RoundTrip, OpenSaveOpenGivesTheSameDocument) {
  for (const fs::path& file : corpus()) {
    SCOPED_TRACE(file.filename().string());
    const load::OpenedDocument first = open(read(file));
    const load::OpenedDocument second = open(save_text(first.loaded, first.loaded.document));
    const model::Document aligned = testing::align_ids(first.loaded, second.loaded);
    const model::DocDiff diff = model::Document::diff(first.loaded.document, aligned);
    EXPECT_TRUE(diff.empty()) << diff.nodes.size() << " nodes, " << diff.pages.size() << " pages, "
                              << diff.tokens.size() << " tokens, " << diff.text_styles.size()
                              << " styles differ";
    EXPECT_EQ(first.loaded.document.nodes_iter().size(),
              second.loaded.document.nodes_iter().size());
  }
}

TEST(RoundTrip, WritingEveryNodeAfreshKeepsTheDocument) {
  // Against a blank baseline nothing can be copied: every node goes through
  // the node writer, and reading its output must give the same document.
  for (const fs::path& file : corpus()) {
    SCOPED_TRACE(file.filename().string());
    const load::OpenedDocument first = open(read(file));
    const LoadedDocument blank = load::new_document("Blank");
    MqliDocument written = save::document_to_file(first.loaded.document, *blank.base, {});
    // The blank baseline remembers its own 1280 by 800 as the default frame
    // size whenever the first board differs from it; that is the one thing
    // a fresh save adds.
    if (!first.loaded.document.attrs.get("defaultFrame")) written.extras.erase("defaultFrame");
    const std::string text = encode_document(written);
    const load::OpenedDocument second = open(text);
    const model::Document aligned = testing::align_ids(first.loaded, second.loaded);
    const model::DocDiff diff = model::Document::diff(first.loaded.document, aligned);
    EXPECT_TRUE(diff.empty()) << diff.nodes.size() << " nodes, " << diff.pages.size() << " pages, "
                              << diff.tokens.size() << " tokens, " << diff.text_styles.size()
                              << " styles, modes " << diff.modes_changed << ", document "
                              << diff.document_changed;
    for (const model::NodeChange& c : diff.nodes) {
      const auto* a = first.loaded.document.node(c.id);
      ADD_FAILURE() << (a ? a->node->name.str() : "?") << " differs";
    }
  }
}

TEST(RoundTrip, OneEditChangesOnlyThatObjectsRecord) {
  for (const fs::path& file : corpus()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = read(file);
    const load::OpenedDocument opened = open(bytes);
    const model::Document& doc = opened.loaded.document;
    // The last leaf object: a path, text or image.
    std::optional<model::NodeId> target;
    for (const auto& [id, entry] : doc.nodes_iter()) {
      if (entry->children.size() == 0 && !entry->node->kind.is_container()) target = id;
    }
    ASSERT_TRUE(target);
    model::Node edited = *doc.node(*target)->node;
    edited.name = model::SharedText("Edited");
    edited.opacity = 0.25;
    auto applied = model::tx::apply(
        doc, model::tx::Tx::make("Edit").with(model::tx::TxOp::SetNode{
                 std::make_shared<const model::Node>(std::move(edited)), *target}));
    ASSERT_TRUE(applied.has_value());

    nlohmann::json before = parse(bytes);
    nlohmann::json after = parse(save_text(opened.loaded, applied->document));
    const auto objects_before = objects_by_id(before);
    const auto objects_after = objects_by_id(after);
    EXPECT_EQ(before, after) << "something besides the objects changed";
    std::string uuid;
    io::fmt_uuid(*doc.uuid_of(*target), uuid);
    ASSERT_EQ(objects_before.size(), objects_after.size());
    for (const auto& [id, object] : objects_before) {
      if (id == uuid) {
        EXPECT_NE(object, objects_after.at(id));
        EXPECT_EQ(objects_after.at(id)["name"], "Edited");
        EXPECT_EQ(objects_after.at(id)["opacity"], 0.25);
      } else {
        EXPECT_EQ(object, objects_after.at(id)) << id;
      }
    }
  }
}

// ---------------------------------------------------------------- the corpus

Uuid fixed(int n) {
  return *util::parse_uuid(fmt::format("00000000-0000-4000-8000-{:012x}", n));
}

MqliObject object(MqliObjectKind kind, int id, std::string name, std::optional<int> parent) {
  MqliObject o = io::import::doc::new_object(kind);
  o.id = fixed(id);
  o.name = std::move(name);
  if (parent) o.parent = fixed(*parent);
  return o;
}

MqliPathNode node(double x, double y, std::optional<Point> in = {}, std::optional<Point> out = {},
                  bool smooth = false) {
  MqliPathNode n;
  n.anchor = {x, y};
  n.in_handle = in;
  n.out_handle = out;
  n.smooth = smooth;
  return n;
}

constexpr std::string_view kRedPixels =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+"
    "WdZbrcAAAAASUVORK5CYII=";
constexpr std::string_view kBlueRow =
    "iVBORw0KGgoAAAANSUhEUgAAAAMAAAABCAYAAAAb4BS0AAAADklEQVR4nGNgaPj/"
    "H4YBK2wHe8Tzif4AAAAASUVORK5CYII=";

MqliDocument shapes_file() {
  MqliDocument d;
  d.artboards_listed = true;
  d.generator = "Marqueline corpus";
  d.extras["appNote"] = nlohmann::json{{"kept", true}, {"list", {1, 2.5, "x"}}};
  d.pages = {MqliPage{"Cover", fixed(0x101), {}},
             MqliPage{"Details", fixed(0x102), Extras{{"pageColour", "#ff00ff00"}}}};
  d.current_page = fixed(0x102);
  MqliGuide g1;
  g1.position = 12.5;
  g1.vertical = true;
  g1.page = fixed(0x101);
  g1.extras["locked"] = true;
  MqliGuide g2;
  g2.position = -3;
  g2.page = fixed(0x102);
  d.guides = {g1, g2};

  MqliObject layer = object(MqliObjectKind::Layer, 1, "Layer 1", {});
  layer.page = fixed(0x101);
  layer.layer_color = MqliColor{79, 128, 255, 255};
  d.objects.push_back(layer);

  MqliObject card = object(MqliObjectKind::Frame, 2, "Card", 1);
  MqliRectShape box;
  box.x = 40;
  box.y = 20;
  box.width = 320;
  box.height = 200;
  box.radii = {8, 8, 0, 4};
  box.corners = {CornerKind::Round, CornerKind::Round, CornerKind::Chamfer, CornerKind::Inverted};
  io::import::doc::set_shape(card, box);
  card.fill = MqliPaint::solid({250, 250, 245, 255});
  card.clips_content = false;
  MqliAutoLayout al;
  al.direction = LayoutDirection::Vertical;
  al.gap = 12;
  al.padding = {16, 16, 16, 24};
  al.counter = LayoutAlign::Center;
  al.extras["gridHint"] = 3;
  card.auto_layout = al;
  MqliBrowserView view;
  view.url = "https://example.org/";
  view.scroll = {0, 120};
  view.extras["zoom"] = 1.25;
  card.browser_view = view;
  d.objects.push_back(card);
  d.width = 320;
  d.height = 200;
  d.background = {250, 250, 245, 255};

  MqliObject group = object(MqliObjectKind::Group, 3, "Clip group", 2);
  group.clip = true;
  group.opacity = 0.5;
  group.blend_mode = BlendMode::Multiply;
  MqliMask mask;
  mask.inverted = true;
  mask.extras["feather"] = 2;
  group.mask = mask;
  group.layout->absolute = true;
  group.layout->constraint_h = Constraint::Both;
  group.layout->extras["pin"] = "left";
  d.objects.push_back(group);

  MqliObject curve = object(MqliObjectKind::Path, 4, "Curve", 3);
  MqliContour c;
  c.closed = true;
  c.nodes = {node(50, 40, std::nullopt, Point{60, 30}), node(120, 40, Point{110, 30}),
             node(100, 90, Point{130, 90}, Point{70, 90}, true)};
  c.nodes[0].extras["tag"] = "start";
  c.extras["label"] = 1;
  curve.path.contours = {c};
  curve.path.even_odd = true;
  curve.path.extras["precision"] = 0.01;
  MqliPaint gradient;
  gradient.kind = PaintKind::Linear;
  gradient.stops = {MqliGradientStop{0, {255, 0, 0, 255}, Extras{{"stopNote", 1}}},
                    MqliGradientStop{0.75, {0, 0, 255, 128}, {}}};
  gradient.color = {255, 0, 0, 255};
  gradient.start = {0, 0};
  gradient.end = {1, 1};
  gradient.opacity = 0.123456789;
  gradient.extras["paintNote"] = "kept";
  curve.fill = gradient;
  curve.more_fills = {MqliPaint::solid({0, 200, 0, 255})};
  curve.more_fills[0].hidden = true;
  curve.stroke->width = 2.5;
  curve.stroke->cap = LineCap::Round;
  curve.stroke->dashes = {4, 2};
  curve.stroke->width_profile = WidthProfile::Custom;
  curve.stroke->width_points = {MqliWidthPoint{0.5, 1, 2, Extras{{"wp", 0}}}};
  curve.stroke->end_arrow = ArrowKind::Triangle;
  curve.stroke->extras["strokeNote"] = true;
  curve.extras["owner"] = "agent";
  d.objects.push_back(curve);

  MqliObject rect = object(MqliObjectKind::Path, 5, "Badge", 3);
  MqliRectShape r;
  r.x = 200;
  r.y = 60;
  r.width = 80;
  r.height = 30;
  r.radii = {6, 6, 6, 6};
  r.extras["shapeNote"] = "s";
  io::import::doc::set_shape(rect, r);
  rect.fill = MqliPaint::solid({255, 204, 0, 255});
  rect.lifted_from = "Badge master";
  rect.text_wrap = 4;
  d.objects.push_back(rect);
  d.export_assets = {fixed(5)};

  MqliObject back = object(MqliObjectKind::Layer, 6, "Back", {});
  back.page = fixed(0x102);
  back.layer_color = MqliColor{255, 79, 79, 255};
  back.locked = true;
  back.expanded = false;
  d.objects.push_back(back);

  for (int i = 0; i < 3; ++i) {
    MqliObject img = object(MqliObjectKind::Image, 7 + i, fmt::format("Picture {}", i + 1), 6);
    img.image = std::string(i == 2 ? kBlueRow : kRedPixels);
    img.transform = Matrix{10, 0, 0, 10, 20.0 * i, 300};
    d.objects.push_back(img);
  }
  MqliObject hidden = object(MqliObjectKind::Path, 10, "", 6);
  hidden.visible = false;
  hidden.path.contours = {MqliContour{{node(0, 0), node(10, 0), node(10, 10)}, false, {}}};
  hidden.fill = MqliPaint::solid({0, 0, 0, 255});
  d.objects.push_back(hidden);
  return d;
}

MqliDocument text_file() {
  MqliDocument d;
  d.artboards_listed = true;
  MqliTextStyle heading;
  heading.id = fixed(0x201);
  heading.name = "Heading";
  heading.kind = TextStyleKind::Paragraph;
  heading.character.family = "Serif";
  heading.character.size = 32;
  heading.paragraph.leading = 38;
  heading.paragraph.spaceAfter = 8;
  heading.typeToken = "type-missing";
  heading.extras["styleNote"] = 1;
  MqliTextStyle accent;
  accent.id = fixed(0x202);
  accent.name = "Accent";
  accent.character.fill = MqliColor{200, 0, 100, 255};
  accent.character.characterStyle = fixed(0x2ff);  // names no style: stays text
  accent.typeToken = "type-body";
  d.text_styles = {heading, accent};
  MqliToken body;
  body.id = "type-body";
  body.name = "Body";
  body.kind = TokenKind::Type;
  body.value = {MqliTypeStyle{}, {}};
  d.tokens = {body};

  MqliObject layer = object(MqliObjectKind::Layer, 1, "Text layer", {});
  layer.layer_color = MqliColor{79, 200, 79, 255};
  d.objects.push_back(layer);

  MqliObject t = object(MqliObjectKind::Text, 2, "Greeting", 1);
  // Emoji and a musical symbol: characters of two UTF-16 units.
  t.text->string =
      "A\xF0\x9F\x98\x80"
      "b\xF0\x9D\x84\x9E \xC3\xA9t\xC3\xA9\nSecond \xF0\x9F\x8E\x89 line\nThird";
  t.text->character.family = "Sans";
  t.text->character.size = 18;
  t.text->paragraph.paragraphStyle = fixed(0x201);
  t.text->paragraph.alignment = TextAlign::Center;
  MqliCharStyle bold = t.text->character;
  bold.style = "Bold";
  bold.features = {{"liga", 0}, {"ss01", 1}};
  bold.characterStyle = fixed(0x202);
  MqliCharStyle coloured = t.text->character;
  coloured.fill = MqliColor{0, 128, 255, 255};
  coloured.underline = true;
  coloured.extras["runNote"] = "r";
  t.text->runs = {MqliRun{1, 3, bold}, MqliRun{13, 4, coloured}};
  t.text->kerns = {{2, -20}, {5, 15.5}};
  MqliParaStyle second = t.text->paragraph;
  second.paragraphStyle.reset();
  second.alignment = TextAlign::Right;
  second.firstLineIndent = 12;
  t.text->paragraphs = {{1, second}};
  t.text->horizontalScale = 90;
  t.text->area = MqliArea{300, 120};
  t.text->extras["textNote"] = nlohmann::json::array({1, 2});
  t.text->normalize();
  t.transform = Matrix{1, 0, 0, 1, 40, 60};
  t.fill = MqliPaint::solid({20, 20, 20, 255});
  d.objects.push_back(t);

  MqliObject along = object(MqliObjectKind::Text, 3, "Along", 1);
  along.text->string = "On a curve \xF0\x9F\x8C\x8A";
  MqliTextOnPath on;
  on.path.contours = {MqliContour{
      {node(0, 100, {}, Point{50, 0}), node(200, 100, Point{150, 0})}, false, Extras{{"c", 1}}}};
  on.path.contours[0].nodes[1].extras["n"] = 2;
  on.start = 0.25;
  on.flipped = true;
  on.extras["onNote"] = "x";
  along.text->onPath = on;
  along.text->kerningOff = true;
  along.text->verticalAlign = VerticalAlign::Middle;
  along.text->threadNext = fixed(2);
  along.fill = MqliPaint::solid({0, 0, 0, 255});
  d.objects.push_back(along);
  return d;
}

MqliDocument tokens_file() {
  MqliDocument d;
  d.artboards_listed = true;
  d.token_modes = {"Light", "Dark"};
  d.token_mode = "Dark";
  const auto token = [](std::string id, std::string name, TokenKind kind, MqliTokenValue value) {
    MqliToken t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.kind = kind;
    t.value = std::move(value);
    return t;
  };
  MqliToken brand =
      token("color-brand", "Brand", TokenKind::Color, {MqliColor{10, 20, 200, 255}, {}});
  brand.modes["Dark"] = MqliTokenValue{MqliColor{120, 140, 255, 255}, Extras{{"modeNote", 1}}};
  brand.description = "The brand colour";
  brand.extras["group"] = "colours";
  MqliTypeStyle type;
  type.family = "Inter";
  type.weight = 600;
  type.size = 20;
  type.line_height = 28;
  type.extras["typeNote"] = true;
  MqliToken heading = token("type-heading", "Heading", TokenKind::Type, {type, {}});
  MqliToken space = token("space-m", "Space M", TokenKind::Spacing, {16.0, {}});
  space.modes["Dark"] = MqliTokenValue{20.0, {}};
  MqliToken radius = token("radius-s", "Radius S", TokenKind::Radius, {4.0, {}});
  MqliShadow shadow;
  shadow.color = {0, 0, 0, 64};
  shadow.y = 4;
  shadow.blur = 12;
  MqliToken elevation = token("shadow-1", "Elevation", TokenKind::Shadow, {shadow, {}});
  MqliToken duration = token("duration-fast", "Fast", TokenKind::Duration, {150.0, {}});
  MqliToken easing =
      token("ease-out", "Ease out", TokenKind::Easing, {std::string("ease-out"), {}});
  d.tokens = {brand, heading, space, radius, elevation, duration, easing};

  MqliObject layer = object(MqliObjectKind::Layer, 1, "Tokens", {});
  d.objects.push_back(layer);
  MqliObject swatch = object(MqliObjectKind::Path, 2, "Swatch", 1);
  MqliRectShape s;
  s.width = 40;
  s.height = 40;
  io::import::doc::set_shape(swatch, s);
  swatch.fill = MqliPaint::solid({10, 20, 200, 255});
  swatch.fill->token = "color-brand";
  swatch.more_fills = {MqliPaint::solid({1, 2, 3, 255})};
  swatch.more_fills[0].token = "color-gone";  // names no token: kept as written
  swatch.more_fills[0].swatch = "Legacy";
  swatch.stroke->paint.token = "color-brand";
  swatch.tokens = {{"cornerRadius", "radius-s"}, {"fill", "color-brand"}, {"gap", "missing"}};
  d.objects.push_back(swatch);
  return d;
}

MqliDocument draw_file() {
  MqliDocument d;
  d.artboards_listed = true;
  d.requires_ = {"paint-layers", "motion-tracks"};
  MqliObject layer = object(MqliObjectKind::Layer, 1, "Drawing", {});
  d.objects.push_back(layer);
  MqliObject paint_layer = object(MqliObjectKind::Group, 2, "Ink", 1);
  paint_layer.opacity = 0.8;
  paint_layer.blend_mode = BlendMode::Darken;
  paint_layer.extras["paintLayer"] = nlohmann::json::object();
  d.objects.push_back(paint_layer);

  for (int i = 0; i < 2; ++i) {
    MqliObject brush = object(MqliObjectKind::Path, 3 + i, fmt::format("Stroke {}", i + 1), 2);
    std::vector<model::BrushPoint> points;
    for (int k = 0; k < 6; ++k)
      points.push_back({10.0 * k + i, 5.0 * (k % 2) + 40 * i, 0.5f + 0.0625f * k, 0, 0, 16.0f * k});
    brush.extras["brushStroke"] = model::BrushStroke::to_json(
        model::BrushStroke::make(i == 0 ? "ink" : "marker", points, 4.5, 30));
    brush.fill = MqliPaint::solid({30, 30, 30, 255});
    d.objects.push_back(brush);
  }
  // A brush stroke that does not read stays a path holding the entry.
  MqliObject broken = object(MqliObjectKind::Path, 5, "Not a stroke", 2);
  broken.extras["brushStroke"] = "nonsense";
  broken.path.contours = {MqliContour{{node(0, 0), node(5, 5)}, false, {}}};
  d.objects.push_back(broken);

  MqliObject moving = object(MqliObjectKind::Path, 6, "Mover", 1);
  MqliRectShape s;
  s.x = 100;
  s.y = 100;
  s.width = 50;
  s.height = 50;
  io::import::doc::set_shape(moving, s);
  moving.fill = MqliPaint::solid({0, 160, 80, 255});
  namespace mo = model::motion;
  mo::Motion motion;
  motion.tracks.push_back(
      mo::Track{std::make_shared<const std::vector<mo::Keyframe>>(std::vector<mo::Keyframe>{
                    {mo::Easing::linear(), mo::KeyValue::number(0), 0},
                    {mo::Easing::bounce(), mo::KeyValue::number(120), 800}}),
                mo::MotionProperty::X});
  motion.tracks.push_back(
      mo::Track{std::make_shared<const std::vector<mo::Keyframe>>(std::vector<mo::Keyframe>{
                    {mo::Easing::linear(), mo::KeyValue::colour({1, 0.5f, 0, 1}), 400}}),
                mo::MotionProperty::Colour});
  moving.extras["motion"] = mo::Motion::to_json(motion);
  moving.extras["owner"] = "designer";
  d.objects.push_back(moving);
  return d;
}

// A main component and an instance with overrides, made the way the
// program makes them, so that the instance is in step with its master.
MqliDocument components_file() {
  namespace mk = model;
  LoadedDocument blank = load::new_document("Components");
  mk::Document doc = blank.document;
  const mk::Page& page = doc.pages_iter()[0];
  const mk::NodeId layer = page.children[0];

  mk::Node master = mk::Node::make("Button", mk::NodeKind::Group{});
  mk::ComponentPart part;
  part.name = master.name;
  part.variant_set = mk::SharedText("Buttons");
  part.variant_props = std::make_shared<const std::map<mk::SharedText, mk::SharedText>>(
      std::map<mk::SharedText, mk::SharedText>{{mk::SharedText("size"), mk::SharedText("L")}});
  master.component = std::make_shared<const mk::ComponentPart>(std::move(part));
  mk::Node bg = mk::Node::with_fill(
      mk::Node::make("Bg", mk::NodeKind::Rect{geom::Rect{0, 0, 120, 40}, {8, 8, 8, 8}, {}}),
      {0.2f, 0.4f, 1, 1});
  mk::Node label = mk::Node::make("Label", mk::NodeKind::Text{mk::rich::TextRun::make("Press")});
  label.transform = geom::Affine::translate(12, 10);
  mk::Node label2 = mk::Node::make("Label", mk::NodeKind::Text{mk::rich::TextRun::make("me")});
  label2.transform = geom::Affine::translate(70, 10);

  mk::Subtree m = mk::Subtree::make(std::make_shared<const mk::Node>(std::move(master)));
  mk::Subtree b = mk::Subtree::make(std::make_shared<const mk::Node>(std::move(bg)));
  mk::Subtree l1 = mk::Subtree::make(std::make_shared<const mk::Node>(std::move(label)));
  mk::Subtree l2 = mk::Subtree::make(std::make_shared<const mk::Node>(std::move(label2)));
  const mk::NodeId master_id = m.entries[0].id;
  mk::tx::Tx tx = mk::tx::Tx::make("Build");
  tx.push(mk::tx::TxOp::insert(mk::Parent::node(layer), 0, m.entries[0]));
  tx.push(mk::tx::TxOp::insert(mk::Parent::node(master_id), 0, b.entries[0]));
  tx.push(mk::tx::TxOp::insert(mk::Parent::node(master_id), 1, l1.entries[0]));
  tx.push(mk::tx::TxOp::insert(mk::Parent::node(master_id), 2, l2.entries[0]));

  std::string bg_key;
  io::fmt_uuid(b.entries[0].uuid, bg_key);
  std::string label_key;
  io::fmt_uuid(l1.entries[0].uuid, label_key);
  mk::OverrideMap overrides;
  mk::Override fill;
  fill.fill.kind = mk::PaintOverride::Kind::Set;
  fill.fill.paint = mk::Paint::solid({1, 0, 0, 1});
  overrides.emplace(mk::SharedText(bg_key), fill);
  mk::Override text;
  text.text = mk::SharedText("OK \xF0\x9F\x91\x8D");
  overrides.emplace(mk::SharedText(label_key), text);
  mk::NodeKind::Instance instance;
  instance.master = master_id;
  instance.placement = geom::Affine::translate(0, 80);
  instance.overrides = std::make_shared<const mk::OverrideMap>(std::move(overrides));
  mk::Subtree inst = mk::Subtree::make(
      std::make_shared<const mk::Node>(mk::Node::make("Button copy", std::move(instance))));
  tx.push(mk::tx::TxOp::insert(mk::Parent::node(layer), 1, inst.entries[0]));

  auto built = mk::tx::apply(doc, tx);
  EXPECT_TRUE(built.has_value());
  auto synced = load::settle(built->document, load::no_layout());
  EXPECT_TRUE(synced.has_value());
  return save::document_to_file(*synced, *blank.base, {});
}

// Writes the corpus again from the definitions above:
//   app_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteCorpus*'
TEST(RoundTrip, DISABLED_WriteCorpus) {
  const std::pair<std::string, MqliDocument> files[] = {
      {"shapes.mqli", shapes_file()},         {"text.mqli", text_file()},
      {"tokens.mqli", tokens_file()},         {"draw.mqli", draw_file()},
      {"components.mqli", components_file()},
  };
  fs::create_directories(kCorpus);
  for (const auto& [name, doc] : files) {
    // Through the reader once, so the file is in the codec's own form.
    const auto decoded = decode_document(encode_document(doc));
    ASSERT_TRUE(decoded.has_value()) << name << ": " << message(decoded.error());
    std::ofstream(kCorpus / name, std::ios::binary) << encode_document(decoded->document);
  }
}

}  // namespace
}  // namespace app::mqli_map
