// The fixture set under tests/fixtures/mqli, read in process and through the
// mqli-check program. The canonical fixtures (unknown_members, v5 to v8,
// key_order) were written by an outside tool that sorts keys by UTF-16 code
// units (node); numbers.mqli by hand. None of them came from our writer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/process.hpp"
#include "io/import/runtime.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/test_support.hpp"
#include "base/testing/test_paths.hpp"

namespace io::mqli {
namespace {

using testing::fixture;
using testing::read_file;

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ToolRun run_check(const std::filesystem::path& file) {
  base::process::Command cmd;
  cmd.program = std::string(MQL_BINARY_DIR) + "/mqli-check";
  cmd.args = {file.string()};
  cmd.time_limit = std::chrono::seconds(60);
  const auto r = base::process::run(cmd);
  EXPECT_TRUE(r) << base::process::message(r.error());
  if (!r) return {};
  EXPECT_FALSE(r->timed_out);
  return {r->exit_code.value_or(-1), r->out, r->err};
}

TEST(Fixtures, CanonicalFilesRoundTripByteForByte) {
  for (const char* name : {"unknown_members.mqli", "v5.mqli", "v6.mqli", "v7.mqli",
                           "v7_unknown.mqli", "key_order.mqli", "numbers.mqli"}) {
    const std::string bytes = read_file(fixture(name));
    ASSERT_FALSE(bytes.empty()) << name;
    const auto d = decode_document(bytes);
    ASSERT_TRUE(d) << name << ": " << message(d.error());
    EXPECT_EQ(encode_document(d->document), bytes) << name;
  }
}

TEST(Fixtures, UnknownMembersAtEveryLevelAreInTheModel) {
  const auto d = decode_document(read_file(fixture("unknown_members.mqli")));
  ASSERT_TRUE(d);
  const MqliDocument& doc = d->document;
  EXPECT_TRUE(doc.extras.contains("zzTop"));
  EXPECT_TRUE(doc.pages[0].extras.contains("pageExtra"));
  EXPECT_TRUE(doc.artboards[0].extras.contains("artExtra"));
  EXPECT_TRUE(doc.guides[0].extras.contains("guideExtra"));
  EXPECT_TRUE(doc.text_styles[0].extras.contains("styleExtra"));
  EXPECT_TRUE(doc.text_styles[0].character.extras.contains("charExtra"));
  EXPECT_TRUE(doc.text_styles[0].paragraph.extras.contains("pStyleExtra"));
  EXPECT_TRUE(doc.tokens[0].extras.contains("tokenExtra"));
  EXPECT_TRUE(doc.tokens[0].value.extras.contains("valueExtra"));
  EXPECT_TRUE(std::get<MqliTypeStyle>(doc.tokens[1].value.form).extras.contains("typeExtra"));
  EXPECT_TRUE(std::get<MqliShadow>(doc.tokens[2].value.form).extras.contains("shadowExtra"));
  const auto& o = doc.objects;
  ASSERT_EQ(o.size(), 9u);  // the companion picture went into its frame
  EXPECT_TRUE(o[0].extras.contains("layerExtra"));
  EXPECT_TRUE(o[1].component->extras.contains("compExtra"));
  EXPECT_TRUE(o[1].mask->extras.contains("maskExtra"));
  EXPECT_TRUE(o[1].layout->extras.contains("layoutExtra"));
  EXPECT_TRUE(o[2].extras.contains("motion"));
  EXPECT_TRUE(o[2].path.extras.contains("pathExtra"));
  EXPECT_TRUE(o[2].path.contours[0].extras.contains("contourExtra"));
  EXPECT_TRUE(o[2].path.contours[0].nodes[0].extras.contains("nodeExtra"));
  EXPECT_TRUE(o[2].fill->extras.contains("paintExtra"));
  EXPECT_TRUE(o[2].fill->stops[0].extras.contains("stopExtra"));
  EXPECT_TRUE(o[2].stroke->extras.contains("strokeExtra"));
  EXPECT_TRUE(o[2].stroke->width_points[0].extras.contains("wpExtra"));
  EXPECT_TRUE(o[3].shape->extras.contains("shapeExtra"));
  EXPECT_TRUE(o[4].text->extras.contains("textExtra"));
  EXPECT_TRUE(o[4].text->runs[0].style.extras.contains("runExtra"));
  EXPECT_TRUE(o[4].text->paragraphs.at(1).extras.contains("paraExtra"));
  EXPECT_TRUE(o[4].text->onPath->extras.contains("onPathExtra"));
  EXPECT_TRUE(o[5].browser_view->extras.contains("browserViewExtra"));
  EXPECT_TRUE(o[5].browser_view->picture_extras.contains("pictureExtra"));
  EXPECT_TRUE(o[5].auto_layout->extras.contains("autoExtra"));
  EXPECT_TRUE(o[6].instance->extras.contains("instExtra"));
  EXPECT_TRUE(o[6].instance->overrides.at("Curve").extras.contains("ovExtra"));
}

TEST(Fixtures, NumbersTakeTheirOneWrittenForm) {
  const auto d = decode_document(read_file(fixture("numbers_input.mqli")));
  ASSERT_TRUE(d);
  EXPECT_EQ(testing::text_of(d->document.extras.at("numbers")),
            "[1.5,12,0.1,0.001,1e-04,0.00012,1.2e-05,1e-07,1000000000000000,1e+16,"
            "9007199254740992,1e+21,1.5e+300,5e-324,-2.5,18446744073709552000,0,0]");
}

TEST(CheckTool, ReportsRefusalsAndRoundTrips) {
  struct Case {
    const char* file;
    int exit_code;
    const char* line;  // one whole line of its output
  };
  const Case cases[] = {
      {"refuse/truncated.mqli", 1,
       "not a Marqueline document, or it is damaged: the text ends inside a JSON value (line 1, "
       "column 56)"},
      {"refuse/top_array.mqli", 1,
       "not a Marqueline document, or it is damaged: the top level is not an object"},
      {"refuse/no_format.mqli", 1,
       "not a Marqueline document, or it is damaged: not a Marqueline document"},
      {"refuse/version_fraction.mqli", 1,
       "not a Marqueline document, or it is damaged: made by a newer Marqueline"},
      {"refuse/zero_width.mqli", 1,
       "not a Marqueline document, or it is damaged: the artboard size is out of range"},
      {"refuse/object_no_id.mqli", 1,
       "not a Marqueline document, or it is damaged: an object has no id"},
      {"refuse/unknown_kind.mqli", 1,
       "not a Marqueline document, or it is damaged: unknown object kind"},
      {"refuse/parent_not_id.mqli", 1,
       "not a Marqueline document, or it is damaged: an object's parent is not an id"},
      {"refuse/frame_no_box.mqli", 1,
       "not a Marqueline document, or it is damaged: a frame has no box"},
      {"refuse/image_jpeg.mqli", 1,
       "not a Marqueline document, or it is damaged: a placed image could not be decoded"},
      {"refuse/paint_kind.mqli", 1,
       "not a Marqueline document, or it is damaged: unknown paint kind"},
      {"refuse/text_style_no_id.mqli", 1,
       "not a Marqueline document, or it is damaged: a text style has no id"},
      {"refuse/shared_id.mqli", 1,
       "not a Marqueline document, or it is damaged: two objects share an id"},
      {"refuse/outside_layer.mqli", 1,
       "not a Marqueline document, or it is damaged: an object sits outside every layer"},
      {"refuse/parent_missing.mqli", 1,
       "not a Marqueline document, or it is damaged: an object's parent is missing"},
      {"refuse/byte_order_mark.mqli", 1,
       "not a Marqueline document, or it is damaged: the text starts with a byte-order mark"},
      {"refuse/duplicate_key.mqli", 1,
       "not a Marqueline document, or it is damaged: the key \"k\" occurs twice in one object "
       "(line 1, column 160)"},
      {"refuse/cut_in_string.mqli", 1,
       "not a Marqueline document, or it is damaged: the text ends inside a JSON value (line 1, "
       "column 107)"},
      {"refuse/cut_in_escape.mqli", 1,
       "not a Marqueline document, or it is damaged: the text ends inside a JSON value (line 1, "
       "column 147)"},
      {"refuse/invalid_utf8.mqli", 1,
       "not a Marqueline document, or it is damaged: the text is not valid JSON (line 1, column "
       "144: invalid string: ill-formed UTF-8 byte)"},
      {"v5.mqli", 0, "version 5"},
      {"v6.mqli", 0, "version 6"},
      {"v7.mqli", 0, "requires: motion-tracks, paint-layers"},
      {"v7_unknown.mqli", 0, "version 7 (written by a newer Marqueline)"},
      {"v7_unknown.mqli", 0, "unknown features: x-future"},
      {"v8.mqli", 0, "version 8 (written by a newer Marqueline)"},
      {"unknown_members.mqli", 0, "round trip: same file model (6333 bytes written, 6333 read)"},
      {"key_order.mqli", 0, "round trip: same file model (267 bytes written, 267 read)"},
      {"numbers.mqli", 0, "round trip: same file model (326 bytes written, 326 read)"},
      {"numbers_input.mqli", 0, "round trip: same file model (330 bytes written, 327 read)"},
      // The writer keeps integers exact only below 2^53.
      {"numbers_lossy.mqli", 2, "round trip: the file model changed (unknown top-level members)"},
      // The format does not store a group's transform.
      {"group_transform.mqli", 2, "round trip: the file model changed (objects #2)"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_check(fixture(c.file));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.file << "\n" << r.out;
    EXPECT_NE(("\n" + r.out).find("\n" + std::string(c.line) + "\n"), std::string::npos)
        << c.file << "\n"
        << r.out;
  }
}

TEST(CheckTool, ArgumentsAndUnreadableFiles) {
  base::process::Command cmd;
  cmd.program = std::string(MQL_BINARY_DIR) + "/mqli-check";
  const auto none = base::process::run(cmd);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->exit_code, 64);
  EXPECT_EQ(run_check(fixture("does-not-exist.mqli")).exit_code, 66);
}

TEST(CheckTool, OpensOnlyWhatTheWindowOpens) {
  testing::TempDir tmp;
  const auto& dir = tmp.path;
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.mqli").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.mqli").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.mqli");
  // One byte past the limit, sparse: refused by its size, never read.
  const std::uint64_t limit = *io::import::import_limit("mqli");
  testing::write_file(dir / "large.mqli", "{");
  std::filesystem::resize_file(dir / "large.mqli", limit + 1);
  struct Case {
    const char* name;
    std::string sentence;
  };
  const Case cases[] = {
      {"zero.mqli", "\u201czero.mqli\u201d could not be opened: it is not a regular file"},
      {"fifo.mqli", "\u201cfifo.mqli\u201d could not be opened: it is not a regular file"},
      {"folder.mqli",
       "\u201cfolder.mqli\u201d could not be opened: Is a directory (os error 21)"},
      {"large.mqli", "\u201clarge.mqli\u201d is too large to import."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window's own reading gives the same sentence.
    const auto window = io::import::read_file_limited(dir / c.name, limit);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), c.sentence);
    const ToolRun r = run_check(dir / c.name);
    EXPECT_EQ(r.exit_code, 66);
    EXPECT_EQ(r.err, c.sentence + "\n");
    EXPECT_EQ(r.out, "");
  }
  // Just inside the limit the file is read (and refused for what it holds).
  std::filesystem::resize_file(dir / "large.mqli", 1000);
  const ToolRun inside = run_check(dir / "large.mqli");
  EXPECT_EQ(inside.exit_code, 1);
  EXPECT_TRUE(inside.out.starts_with("not a Marqueline document, or it is damaged: ")) << inside.out;
}

// A document holding one unknown 64 MiB string, as big.mqli in `dir`.
void write_big_string_document(const std::filesystem::path& dir) {
  std::string text = R"({"format":"marqueline","version":7,"width":1,"height":1,"s":")";
  text += std::string(64u << 20, 'a');
  text += "\"}";
  testing::write_file(dir / "big.mqli", text);
}

TEST(CheckTool, RunningOutOfMemoryIsASentence) {
  if (testing::kSanitized)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
  testing::TempDir tmp;
  // A string the address-space limit below cannot hold twice.
  write_big_string_document(tmp.path);
  base::process::Command cmd;
  cmd.program = "/bin/sh";
  cmd.args = {"-c", "ulimit -v 262144 && exec \"$0\" \"$1\"",
              std::string(MQL_BINARY_DIR) + "/mqli-check", (tmp.path / "big.mqli").string()};
  cmd.time_limit = std::chrono::seconds(60);
  const auto r = base::process::run(cmd);
  ASSERT_TRUE(r) << base::process::message(r.error());
  EXPECT_EQ(r->exit_code, 1) << r->out << r->err;
  EXPECT_FALSE(r->signal.has_value());
  // Where the allocation fails decides which sentence: the JSON reader's own,
  // or the window's for a reading that ended abnormally.
  const bool reader = r->out.starts_with("not a Marqueline document, or it is damaged: ") &&
                      r->out.find("not enough memory") != std::string::npos;
  const bool window =
      r->out == "\u201cbig.mqli\u201d: This file is too large or damaged to import.\n";
  EXPECT_TRUE(reader || window) << r->out << r->err;
}

TEST(CheckTool, RunningOutOfMemoryIsNeverARoundTripChange) {
  if (testing::kSanitized)
    GTEST_SKIP() << "sanitizers reserve more address space than the limits allow";
  testing::TempDir tmp;
  write_big_string_document(tmp.path);
  // Limits from too small to read the file once to enough for the whole
  // round trip: somewhere between, memory runs out while the written text
  // is read back, which says so and is no change of the file model.
  bool read_back_short = false;
  int last_exit = -1;
  for (std::uint64_t mib = 160; mib <= 1024; mib += 32) {
    SCOPED_TRACE(mib);
    base::process::Command cmd;
    cmd.program = "/usr/bin/prlimit";
    cmd.args = {fmt::format("--as={}", mib << 20), "--", std::string(MQL_BINARY_DIR) + "/mqli-check",
                (tmp.path / "big.mqli").string()};
    cmd.time_limit = std::chrono::seconds(60);
    const auto r = base::process::run(cmd);
    ASSERT_TRUE(r) << base::process::message(r.error());
    ASSERT_TRUE(r->exit_code.has_value()) << r->err;
    last_exit = *r->exit_code;
    EXPECT_NE(*r->exit_code, 2) << r->out;
    for (const char* change : {"round trip: the file model changed",
                               "round trip: the written text does not read back",
                               "round trip: writing the same file model twice"}) {
      EXPECT_EQ(r->out.find(change), std::string::npos) << r->out;
    }
    if (r->out.ends_with("round trip: there was not enough memory to read it back\n")) {
      EXPECT_EQ(*r->exit_code, 1);
      read_back_short = true;
    }
  }
  EXPECT_TRUE(read_back_short) << "no limit ran out while reading back";
  EXPECT_EQ(last_exit, 0);
}

TEST(CheckTool, SurvivesDeepNesting) {
  testing::TempDir tmp;
  std::string deep = R"({"format":"marqueline","version":5,"width":1,"height":1,"x":)";
  deep += std::string(200000, '[');
  deep += std::string(200000, ']');
  deep += "}";
  testing::write_file(tmp.path / "deep.mqli", deep);
  const ToolRun r = run_check(tmp.path / "deep.mqli");
  EXPECT_EQ(r.exit_code, 1);
  // The 1 + 511th container is the last allowed; column 572 opens one more.
  EXPECT_EQ(r.out,
            "not a Marqueline document, or it is damaged: arrays and objects nest more than 512 "
            "levels deep (line 1, column 572)\n");
}

}  // namespace
}  // namespace io::mqli
