#pragma once

// For tests of the Sketch importer: layers, pages and whole files written as
// the format stores them (every key a layer of that class carries), zipped by
// python3's zipfile through the Penpot tests' archive writer.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "base/testing/test_paths.hpp"
#include "io/penpot/penpot_testing.hpp"

namespace io::sketch::testing {

using json = nlohmann::json;
using import::testing::ScratchDir;
using penpot::testing::png;

// The object id the format wants (an upper-case UUID) made from a short name:
// its bytes in hexadecimal, padded with zeros.
inline std::string oid(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (std::size_t i = 0; i < 16; ++i) {
    const auto byte = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    digits += kHex[byte >> 4];
    digits += kHex[byte & 15];
  }
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20, 12);
}

inline json colour(double r, double g, double b, double a = 1) {
  return {{"_class", "color"}, {"red", r}, {"green", g}, {"blue", b}, {"alpha", a}};
}

inline json colour_asset(std::string name, json c) {
  return {{"_class", "MSImmutableColorAsset"},
          {"do_objectID", oid(name)},
          {"name", name},
          {"color", std::move(c)}};
}

inline json rect_frame(double x, double y, double w, double h) {
  return {{"_class", "rect"}, {"constrainProportions", false}, {"x", x}, {"y", y}, {"width", w},
          {"height", h}};
}

inline json graphics_context(double opacity = 1, int blend = 0) {
  return {{"_class", "graphicsContextSettings"}, {"blendMode", blend}, {"opacity", opacity}};
}

inline json gradient_stop(double position, json c) {
  return {{"_class", "gradientStop"}, {"position", position}, {"color", std::move(c)}};
}

inline json solid_fill(json c) {
  return {{"_class", "fill"},
          {"isEnabled", true},
          {"fillType", 0},
          {"color", std::move(c)},
          {"contextSettings", graphics_context()},
          {"gradient",
           {{"_class", "gradient"},
            {"elipseLength", 0},
            {"from", "{0.5, 0}"},
            {"to", "{0.5, 1}"},
            {"gradientType", 0},
            {"stops",
             json::array({gradient_stop(0, colour(1, 1, 1)), gradient_stop(1, colour(0, 0, 0))})}}},
          {"noiseIndex", 0},
          {"noiseIntensity", 0},
          {"patternFillType", 1},
          {"patternTileScale", 1}};
}

inline json border(json c, double thickness, int position = 0) {
  json b = solid_fill(std::move(c));
  b["_class"] = "border";
  b["thickness"] = thickness;
  b["position"] = position;
  for (const char* key : {"noiseIndex", "noiseIntensity", "patternFillType", "patternTileScale"}) {
    b.erase(key);
  }
  return b;
}

inline json style(json fills = json::array(), json borders = json::array()) {
  return {{"_class", "style"},
          {"do_objectID", oid("style")},
          {"endMarkerType", 0},
          {"miterLimit", 10},
          {"startMarkerType", 0},
          {"windingRule", 1},
          {"fills", std::move(fills)},
          {"borders", std::move(borders)},
          {"borderOptions",
           {{"_class", "borderOptions"},
            {"isEnabled", true},
            {"dashPattern", json::array()},
            {"lineCapStyle", 0},
            {"lineJoinStyle", 0}}},
          {"blur",
           {{"_class", "blur"},
            {"isEnabled", false},
            {"center", "{0.5, 0.5}"},
            {"motionAngle", 0},
            {"radius", 10},
            {"saturation", 1},
            {"type", 0}}},
          {"shadows", json::array()},
          {"innerShadows", json::array()},
          {"contextSettings", graphics_context()},
          {"colorControls",
           {{"_class", "colorControls"},
            {"isEnabled", false},
            {"brightness", 0},
            {"contrast", 1},
            {"hue", 0},
            {"saturation", 1}}}};
}

// The keys every layer carries.
inline json layer(std::string_view cls, std::string id, json frame, json extra = json::object()) {
  json l{{"_class", cls},
         {"do_objectID", oid(id)},
         {"booleanOperation", -1},
         {"exportOptions",
          {{"_class", "exportOptions"},
           {"includedLayerIds", json::array()},
           {"layerOptions", 0},
           {"shouldTrim", false},
           {"exportFormats", json::array()}}},
         {"frame", std::move(frame)},
         {"isFixedToViewport", false},
         {"isFlippedHorizontal", false},
         {"isFlippedVertical", false},
         {"isLocked", false},
         {"isTemplate", false},
         {"isVisible", true},
         {"layerListExpandedType", 0},
         {"name", id},
         {"nameIsFixed", false},
         {"resizingConstraint", 63},
         {"resizingType", 0},
         {"rotation", 0},
         {"shouldBreakMaskChain", false},
         {"style", style()}};
  l.update(extra);
  return l;
}

inline json curve_point(std::string point, std::string from = "", std::string to = "",
                        double radius = 0) {
  return {{"_class", "curvePoint"},
          {"cornerRadius", radius},
          {"cornerStyle", 0},
          {"curveFrom", from.empty() ? point : from},
          {"curveTo", to.empty() ? point : to},
          {"hasCurveFrom", !from.empty()},
          {"hasCurveTo", !to.empty()},
          {"curveMode", from.empty() && to.empty() ? 1 : 2},
          {"point", point}};
}

inline json shape_keys(json points, bool closed = true) {
  return {{"edited", false},
          {"isClosed", closed},
          {"pointRadiusBehaviour", 1},
          {"points", std::move(points)}};
}

inline json rectangle(std::string id, double x, double y, double w, double h,
                      json extra = json::object()) {
  json points = json::array(
      {curve_point("{0, 0}"), curve_point("{1, 0}"), curve_point("{1, 1}"), curve_point("{0, 1}")});
  json l = layer("rectangle", std::move(id), rect_frame(x, y, w, h), shape_keys(points));
  l["fixedRadius"] = 0;
  l["hasConvertedToNewRoundCorners"] = true;
  l["needsConvertionToNewRoundCorners"] = false;
  l.update(extra);
  return l;
}

inline json group_keys() {
  return {{"hasClickThrough", false},
          {"groupLayout", {{"_class", "MSImmutableFreeformGroupLayout"}}},
          {"layers", json::array()}};
}

inline json group(std::string id, double x, double y, double w, double h, json layers,
                  json extra = json::object()) {
  json l = layer("group", std::move(id), rect_frame(x, y, w, h), group_keys());
  l["layers"] = std::move(layers);
  l.update(extra);
  return l;
}

inline json artboard(std::string id, double x, double y, double w, double h, json layers) {
  json l = group(std::move(id), x, y, w, h, std::move(layers));
  l["_class"] = "artboard";
  l["backgroundColor"] = colour(1, 1, 1);
  l["hasBackgroundColor"] = false;
  l["horizontalRulerData"] = {{"_class", "rulerData"}, {"base", 0}, {"guides", json::array()}};
  l["verticalRulerData"] = {{"_class", "rulerData"}, {"base", 0}, {"guides", json::array()}};
  l["includeBackgroundColorInExport"] = true;
  l["isFlowHome"] = false;
  l["resizesContent"] = false;
  l["shouldBreakMaskChain"] = true;
  return l;
}

inline json master(std::string id, std::string symbol, double x, double y, double w, double h,
                   json layers) {
  json l = artboard(std::move(id), x, y, w, h, std::move(layers));
  l["_class"] = "symbolMaster";
  l["symbolID"] = oid(symbol);
  l["allowsOverrides"] = true;
  l["overrideProperties"] = json::array();
  l["includeBackgroundColorInInstance"] = false;
  return l;
}

inline json instance(std::string id, std::string symbol, double x, double y, double w, double h,
                     json overrides = json::array()) {
  json l = layer("symbolInstance", std::move(id), rect_frame(x, y, w, h));
  l["symbolID"] = oid(symbol);
  l["overrideValues"] = std::move(overrides);
  l["scale"] = 1;
  l["verticalSpacing"] = 0;
  l["horizontalSpacing"] = 0;
  return l;
}

inline json override_value(std::string name, json value) {
  return {
      {"_class", "overrideValue"}, {"overrideName", std::move(name)}, {"value", std::move(value)}};
}

inline json font_attributes(std::string font, double size, json c = nullptr) {
  json a{{"MSAttributedStringFontAttribute",
          {{"_class", "fontDescriptor"}, {"attributes", {{"name", font}, {"size", size}}}}}};
  if (!c.is_null()) a["MSAttributedStringColorAttribute"] = std::move(c);
  return a;
}

inline json string_range(int location, int length, json attributes) {
  return {{"_class", "stringAttribute"},
          {"location", location},
          {"length", length},
          {"attributes", std::move(attributes)}};
}

inline json text(std::string id, double x, double y, double w, double h, std::string content,
                 json ranges, int behaviour = 0) {
  json l = layer("text", std::move(id), rect_frame(x, y, w, h));
  l["attributedString"] = {{"_class", "attributedString"},
                           {"string", std::move(content)},
                           {"attributes", std::move(ranges)}};
  l["automaticallyDrawOnUnderlyingPath"] = false;
  l["dontSynchroniseWithSymbol"] = false;
  l["glyphBounds"] = "{{0, 0}, {10, 10}}";
  l["lineSpacingBehaviour"] = 2;
  l["textBehaviour"] = behaviour;
  return l;
}

inline json bitmap(std::string id, double x, double y, double w, double h, std::string ref) {
  json l = layer("bitmap", std::move(id), rect_frame(x, y, w, h));
  l["image"] = {
      {"_class", "MSJSONFileReference"}, {"_ref_class", "MSImageData"}, {"_ref", std::move(ref)}};
  l["clippingMaskMode"] = 0;
  l["fillReplacesImage"] = false;
  l["intendedDPI"] = 72;
  l["clippingMask"] = "{{0, 0}, {1, 1}}";
  return l;
}

inline json page(std::string id, std::string name, json layers) {
  json l = group(std::move(id), 0, 0, 0, 0, std::move(layers));
  l["_class"] = "page";
  l["name"] = std::move(name);
  l["horizontalRulerData"] = {{"_class", "rulerData"}, {"base", 0}, {"guides", json::array()}};
  l["verticalRulerData"] = {{"_class", "rulerData"}, {"base", 0}, {"guides", json::array()}};
  return l;
}

// Fails the running test unless every (schema, JSON text) pair validates
// against the published JSON Schema of the format (tests/js/sketch_validate.js).
inline void expect_conforming(const ScratchDir& dir,
                              const std::vector<std::pair<std::string, std::string>>& parts) {
  const std::filesystem::path js = std::filesystem::path(MQL_SOURCE_DIR) / "tests" / "js";
  ASSERT_TRUE(std::filesystem::exists(js / "node_modules" / "@sketch-hq" / "sketch-file-format"))
      << "run scripts/install-deps to install the test oracles of tests/js";
  json list = json::array();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto path = dir.path() / ("schema-" + std::to_string(i) + ".json");
    import::testing::write_bytes(path, import::testing::bytes_of(parts[i].second));
    list.push_back(json::array({parts[i].first, path.string()}));
  }
  base::process::Command cmd;
  cmd.program = "node";
  cmd.args = {(js / "sketch_validate.js").string()};
  cmd.cwd = js;
  cmd.stdin_mode = base::process::Stdio::Pipe;
  cmd.stdin_data = list.dump();
  cmd.time_limit = std::chrono::seconds(60);
  const auto outcome = base::process::run(cmd);
  ASSERT_TRUE(outcome.has_value()) << base::process::message(outcome.error());
  ASSERT_TRUE(outcome->success()) << outcome->err;
  EXPECT_EQ(outcome->out, "[]") << "a fixture does not follow the format's schema";
}

// A whole file: its pages, shared colours and pictures.
struct File {
  File() = default;
  explicit File(std::vector<json> p) : pages(std::move(p)) {}

  std::vector<json> pages;
  // Named colours, as colour_asset makes them.
  json colours = json::array();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pictures;
  // Checked against the format's schema when zipped; hostile files are not.
  bool conforming = true;

  [[nodiscard]] json document() const {
    json refs = json::array();
    for (const json& p : pages) {
      refs.push_back({{"_class", "MSJSONFileReference"},
                      {"_ref_class", "MSImmutablePage"},
                      {"_ref", "pages/" + p.value("do_objectID", std::string())}});
    }
    return {
        {"_class", "document"},
        {"do_objectID", oid("document")},
        {"assets",
         {{"_class", "assetCollection"},
          {"do_objectID", oid("assets")},
          {"colorAssets", colours},
          {"gradientAssets", json::array()},
          {"images", json::array()},
          {"colors", json::array()},
          {"gradients", json::array()},
          {"exportPresets", json::array()}}},
        {"colorSpace", 1},
        {"currentPageIndex", 0},
        {"foreignLayerStyles", json::array()},
        {"foreignSymbols", json::array()},
        {"foreignTextStyles", json::array()},
        {"layerStyles", {{"_class", "sharedStyleContainer"}, {"objects", json::array()}}},
        {"layerTextStyles", {{"_class", "sharedTextStyleContainer"}, {"objects", json::array()}}},
        {"pages", refs},
        {"perDocumentLibraries", json::array()}};
  }

  [[nodiscard]] json meta() const {
    json pages_meta = json::object();
    for (const json& p : pages) {
      pages_meta[p.value("do_objectID", std::string())] = {{"name", p.value("name", std::string())},
                                                           {"artboards", json::object()}};
    }
    return {{"commit", "0"},
            {"pagesAndArtboards", pages_meta},
            {"version", 136},
            {"compatibilityVersion", 99},
            {"coeditCompatibilityVersion", 140},
            {"app", "com.example.design"},
            {"autosaved", 0},
            {"variant", "NONAPPSTORE"},
            {"created",
             {{"commit", "0"},
              {"appVersion", "70"},
              {"build", 1},
              {"app", "com.example.design"},
              {"compatibilityVersion", 99},
              {"coeditCompatibilityVersion", 140},
              {"version", 136},
              {"variant", "NONAPPSTORE"}}},
            {"saveHistory", json::array({"NONAPPSTORE.1"})},
            {"appVersion", "70"},
            {"build", 1}};
  }

  [[nodiscard]] penpot::testing::Export members() const {
    penpot::testing::Export e;
    e.raw("document.json", document().dump());
    e.raw("meta.json", meta().dump());
    for (const json& p : pages) {
      e.raw("pages/" + p.value("do_objectID", std::string()) + ".json", p.dump());
    }
    for (const auto& [name, bytes] : pictures) e.members.emplace_back(name, bytes);
    return e;
  }

  [[nodiscard]] std::vector<std::uint8_t> zip(const ScratchDir& dir) const {
    if (conforming) {
      std::vector<std::pair<std::string, std::string>> parts = {{"document", document().dump()},
                                                                {"meta", meta().dump()}};
      for (const json& p : pages) parts.emplace_back("page", p.dump());
      expect_conforming(dir, parts);
    }
    return members().zip(dir);
  }
};

}  // namespace io::sketch::testing
