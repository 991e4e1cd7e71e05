// The reader's verdict on well-formedness against libxml2's.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/process.hpp"
#include "io/svg/xml.hpp"

namespace io::svg::xml {
namespace {

namespace fs = std::filesystem;

// Well-formed and broken files alike. Left out: nesting depth (libxml2 has
// its own limit) and what the reader accepts on purpose and libxml2 does not
// (a '+' in a character reference, "]]>" or '<' in text and values, a space
// between the '/' and '>' of an empty element).
const char* const kCorpus[] = {
    "<svg/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>\n",
    "<svg><g></svg>",
    "<svg></g></svg>",
    "<svg>x &amp; y &#x41;&#66;&lt;&gt;&quot;&apos;</svg>",
    "<svg>&nbsp;</svg>",
    "<svg>&#xD800;</svg>",
    "<svg>&unterminated</svg>",
    "<svg a='1' a='2'/>",
    "<svg width=10/>",
    "<svg><![CDATA[<b>&amp;</b>]]></svg>",
    "<!DOCTYPE svg [ <!ENTITY e \"<x>\"> ]><svg/>",
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\"><svg/>",
    "< a/>",
    "<svg><g>",
    "<a/><b/>",
    "x<svg/>",
    "<svg><!-- x",
    "<svg></svg >",
    "<svg b='1",
    "<svg xmlns:i=\"x\" i:label=\"a\"/>",
    "<svg><rect/>   </svg>",
    "<svg a=\"x>y\"/>",
    "<svg></svg><!-- tail -->",
    "<svg><g><rect x='1' y=\"2\"/></g><text>a<tspan>b</tspan></text></svg>",
    "<svg><style><![CDATA[.a{fill:red}]]></style></svg>",
    "<svg><g></G></svg>",
    "",
    "<!-- only a comment -->",
    "<svg a = \"1\" />",
    "<svg a></svg>",
    "<svg><?pi data?></svg>",
    "<svg>\xc3\xa9t\xc3\xa9</svg>",
};

TEST(SvgXml, WellFormedAgreesWithXmllint) {
  std::string pattern = (fs::temp_directory_path() / "mql-xmllint-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  int index = 0;
  for (const char* text : kCorpus) {
    const fs::path file = dir / ("case" + std::to_string(index++) + ".xml");
    std::ofstream(file, std::ios::binary) << text;
    base::process::Command cmd;
    cmd.program = "xmllint";
    cmd.args = {"--noout", "--huge", "--nonet", file.string()};  // an absolute path
    cmd.time_limit = std::chrono::seconds(30);
    const auto r = base::process::run(cmd);
    ASSERT_TRUE(r) << "xmllint (libxml2-utils) is not installed";
    const bool theirs = r->success();
    EXPECT_EQ(tokenize(text).well_formed, theirs) << text;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace io::svg::xml
