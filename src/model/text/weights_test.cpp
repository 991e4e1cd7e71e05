#include "model/text/weights.hpp"

#include <gtest/gtest.h>

namespace model::text_ops {
namespace {

TEST(FaceNames, WeightAndSlantOfAFaceName) {
  struct Case {
    const char* face;
    std::uint16_t weight;
    bool italic;
  };
  const Case cases[] = {
      {"", 400, false},
      {"Regular", 400, false},
      {"Italic", 400, true},
      {"EXTRA-LIGHT", 200, false},
      {"Extra Light Italic", 200, true},
      {"extra_light", 200, false},
      {"Semi Bold", 600, false},
      {"SemiBold Italic", 600, true},
      {"Demibold", 600, false},
      {"Bold", 700, false},
      {"ExtraBold", 800, false},
      {"Ultra Bold", 800, false},
      {"Black", 900, false},
      {"Heavy Oblique", 900, true},
      {"Thin", 100, false},
      {"Hairline", 100, false},
      {"Ultra Thin", 100, false},
      {"Light Bold", 300, false},
      {"Medium Bold", 500, false},
      {"Book", 400, false},
      {"Oblique", 400, true},
      {"Blackletter", 900, false},
      {"BOO\xE2\x84\xAA", 400, false},     // Kelvin sign lower-cases to k: "book"
      {"\xC4\xB0TALIC", 400, false},       // dotted capital I: "i" and a dot, not "italic"
      {"Gras \xC3\x89troit", 400, false},  // no keyword
      {"\xFF\xFE"
       "bold",
       700, false},  // bytes that are not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(weight_from_face(c.face), c.weight) << c.face;
    EXPECT_EQ(is_italic_face(c.face), c.italic) << c.face;
  }
}

TEST(FaceNames, CanonicalNameOfAWeight) {
  struct Case {
    std::uint16_t weight;
    bool italic;
    const char* name;
  };
  const Case cases[] = {
      {0, false, "Thin"},         {149, false, "Thin"},
      {150, false, "ExtraLight"}, {349, false, "Light"},
      {350, false, "Regular"},    {400, false, "Regular"},
      {400, true, "Italic"},      {449, true, "Italic"},
      {450, false, "Medium"},     {600, true, "SemiBold Italic"},
      {700, false, "Bold"},       {849, false, "ExtraBold"},
      {850, false, "Black"},      {1000, true, "Black Italic"},
      {65535, false, "Black"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face_name(c.weight, c.italic), c.name) << c.weight << (c.italic ? " italic" : "");
  }
  // Reading and writing back gives the canonical form.
  EXPECT_EQ(face_name(weight_from_face("Demibold"), is_italic_face("Demibold")), "SemiBold");
  EXPECT_EQ(face_name(weight_from_face("Heavy Oblique"), is_italic_face("Heavy Oblique")),
            "Black Italic");
  EXPECT_EQ(face_name(weight_from_face("Oblique"), is_italic_face("Oblique")), "Italic");
}

}  // namespace
}  // namespace model::text_ops
