// PDF files written by independent writers (Ghostscript, pikepdf, cairo),
// rewritten by qpdf and damaged on purpose, read by mqli-check and held
// against poppler's pdfinfo (pages, boxes, rotation) and qpdf's own stream
// decoding.

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/app_dirs_testing.hpp"
#include "base/process.hpp"
#include "base/testing/test_paths.hpp"
#include "io/pdf/document.hpp"

namespace io::pdf {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int exit_code = -1;
  std::string out;
  std::string err;
};

Ran run(std::vector<std::string> argv) {
  base::process::Command cmd;
  cmd.program = argv.front();
  cmd.args.assign(argv.begin() + 1, argv.end());
  cmd.time_limit = std::chrono::seconds(120);
  const auto r = base::process::run(cmd);
  if (!r) return {-1, "", base::process::message(r.error())};
  return {r->exit_code.value_or(-1), r->out, r->err};
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Writes pages with hand-made content streams in several filters, a nested
// page tree with inherited boxes and rotation, in object streams; and, given
// a second path, an incremental update of the first file.
constexpr std::string_view kPikeScript = R"py(
import base64, sys, zlib
import pikepdf
from pikepdf import Array, Dictionary, Name

def run_length(data):
    out = b''
    for i in range(0, len(data), 100):
        chunk = data[i:i + 100]
        out += bytes([len(chunk) - 1]) + chunk
    return out + b'\x80'

def png_up(data, columns):
    out, prev = b'', bytes(columns)
    for i in range(0, len(data), columns):
        row = data[i:i + columns].ljust(columns, b' ')
        out += b'\x02' + bytes((row[k] - prev[k]) % 256 for k in range(columns))
        prev = row
    return out

def write(out_path):
    pdf = pikepdf.new()
    content = b''.join(b'q 0 0 1 RG %d %d m %d %d l S Q\n' % (i, i * 2, 200 - i, 100 + i) for i in range(40))
    def stream(data, filt=None, parms=None):
        s = pikepdf.Stream(pdf, b'')
        s.write(data, filter=filt, decode_parms=parms, type_check=False)
        return pdf.make_indirect(s)
    contents = [
        stream(zlib.compress(content), Name.FlateDecode),
        stream(zlib.compress(png_up(content, 16)), Name.FlateDecode,
               Dictionary(Predictor=12, Columns=16)),
        stream(content.hex().encode() + b'>', Name.ASCIIHexDecode),
        stream(base64.a85encode(content, adobe=True)[2:], Name.ASCII85Decode),
        stream(run_length(content), Name.RunLengthDecode),
        stream(base64.a85encode(zlib.compress(content), adobe=True)[2:],
               Array([Name.ASCII85Decode, Name.FlateDecode])),
    ]
    root = pdf.Root.Pages
    def page(parent, **entries):
        p = pdf.make_indirect(Dictionary(Type=Name.Page, Parent=parent, Resources=Dictionary(), **entries))
        parent.Kids.append(p)
        return p
    inner = pdf.make_indirect(Dictionary(Type=Name.Pages, Parent=root, Kids=Array(), Count=3,
                                         CropBox=Array([5, 5, 295, 395]), Rotate=0))
    root.Kids = Array()
    root.MediaBox = Array([0, 0, 300, 400])
    root.Rotate = 90
    page(root, Contents=contents[0], MediaBox=Array([0, 0, 612, 792]))
    root.Kids.append(inner)
    page(inner, Contents=Array([contents[1], contents[2]]))
    page(inner, Contents=contents[3], Rotate=270, MediaBox=Array([0, 0, 200, 100]))
    page(inner, Contents=contents[4], CropBox=Array([0, 0, 100, 100]))
    page(root, Contents=contents[5], Rotate=-90)
    root.Count = 5
    pdf.save(out_path, object_stream_mode=pikepdf.ObjectStreamMode.generate,
             compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)

def update(in_path, out_path):
    data = open(in_path, 'rb').read()
    start = int(data[data.rindex(b'startxref') + 9:].split()[0])
    with pikepdf.open(in_path) as pdf:
        # Walked by hand: the page list would push inherited entries down.
        target = pdf.Root.Pages.Kids[1].Kids[0]
        number = target.objgen[0]
        body = (b'<< /Type /Page /Parent %d 0 R /Contents %s /Resources << >> /Rotate 180 '
                b'/MediaBox [0 0 111 222] >>' % (target.Parent.objgen[0], target.Contents.unparse()))
        size = int(pdf.trailer.Size)
        root = pdf.Root.objgen[0]
    out = bytearray(data)
    if not out.endswith(b'\n'):
        out += b'\n'
    offset = len(out)
    out += b'%d 0 obj\n' % number + body + b'\nendobj\n'
    table = len(out)
    out += b'xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n' % (number, offset)
    out += b'trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n' % (size, root, start, table)
    open(out_path, 'wb').write(bytes(out))

if len(sys.argv) == 2:
    write(sys.argv[1])
else:
    update(sys.argv[1], sys.argv[2])
)py";

// Pages of several sizes with a crop box and a rotation set through pdfmark.
constexpr std::string_view kPostScript = R"ps(%!PS
<< /PageSize [300 400] >> setpagedevice
[ /CropBox [20 30 280 370] /PAGE pdfmark
[ {ThisPage} << /Rotate 90 >> /PUT pdfmark
newpath 10 10 moveto 100 300 lineto 250 20 lineto closepath 0.2 setgray fill
/Helvetica findfont 14 scalefont setfont 40 200 moveto (Marqueline) show
showpage
<< /PageSize [500 200] >> setpagedevice
0 0 1 setrgbcolor 20 20 460 160 rectfill
showpage
<< /PageSize [200 200] >> setpagedevice
[ {ThisPage} << /Rotate 270 >> /PUT pdfmark
newpath 100 100 80 0 360 arc stroke
showpage
)ps";

// Decodes each stream qpdf can decode into DIR/N.bin, and names the
// streams it left encoded in DIR/encoded.
constexpr std::string_view kQpdfStreams = R"py(
import base64, json, os, subprocess, sys
src, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
text = subprocess.run(['qpdf', '--json=2', '--json-stream-data=inline', '--decode-level=specialized',
                       '--json-key=qpdf', src], capture_output=True, check=False).stdout
objects = json.loads(text)['qpdf'][1]
encoded = []
for key, value in objects.items():
    if not key.startswith('obj:') or 'stream' not in value:
        continue
    number = key.split(':')[1].split()[0]
    if '/Filter' in value['stream']['dict']:
        encoded.append(number)
        continue
    open(os.path.join(out, number + '.bin'), 'wb').write(base64.b64decode(value['stream']['data']))
open(os.path.join(out, 'encoded'), 'w').write(' '.join(encoded))
)py";

void write_cairo(const fs::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 300);
  cairo_t* cr = cairo_create(surface);
  const double sizes[][2] = {{200, 300}, {400, 100}, {150, 150}};
  for (int i = 0; i < 3; ++i) {
    cairo_pdf_surface_set_size(surface, sizes[i][0], sizes[i][1]);
    cairo_set_source_rgb(cr, 0.1 * i, 0.5, 0.2);
    cairo_rectangle(cr, 10, 10, sizes[i][0] - 20, sizes[i][1] - 20);
    cairo_fill(cr);
    cairo_move_to(cr, 20, 40);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_show_text(cr, "cairo page");
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

struct Page {
  std::vector<double> media;
  std::vector<double> crop;
  int rotate = 0;
};

std::vector<double> numbers(std::string_view text) {
  std::vector<double> out;
  std::istringstream in{std::string(text)};
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// A box as pdfinfo shows it: corners ordered.
std::vector<double> normal_box(std::vector<double> b) {
  if (b.size() != 4) return b;
  return {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

// What mqli-check prints, with pdfinfo's defaults applied: the crop box is
// the media box when absent or larger, rotation taken modulo 360.
struct Checked {
  int exit_code = -1;
  std::vector<Page> pages;
  std::vector<std::string> notes;
  std::string refusal;
};

Checked check(const fs::path& file) {
  const Ran r = run({std::string(MQL_BINARY_DIR) + "/mqli-check", file.string()});
  Checked c;
  c.exit_code = r.exit_code;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("note: ")) c.notes.push_back(line.substr(6));
    if (line.starts_with("not opened: ")) c.refusal = line.substr(12);
    if (!line.starts_with("page ")) continue;
    const auto media = line.find("media ");
    const auto crop = line.find(", crop ");
    const auto rotate = line.find(", rotate ");
    Page p;
    p.media = normal_box(numbers(line.substr(media + 6, crop - media - 6)));
    const std::string crop_text = line.substr(crop + 7, rotate - crop - 7);
    p.crop = crop_text == "-" ? p.media : normal_box(numbers(crop_text));
    // pdfinfo takes the media box's sides for a crop box wider or taller
    // than it, then cuts the crop box to it.
    if (p.crop.size() == 4 && p.media.size() == 4) {
      for (std::size_t axis = 0; axis < 2; ++axis)
        if (p.crop[axis + 2] - p.crop[axis] > p.media[axis + 2] - p.media[axis]) {
          p.crop[axis] = p.media[axis];
          p.crop[axis + 2] = p.media[axis + 2];
        }
      p.crop[0] = std::max(p.crop[0], p.media[0]);
      p.crop[1] = std::max(p.crop[1], p.media[1]);
      p.crop[2] = std::min(p.crop[2], p.media[2]);
      p.crop[3] = std::min(p.crop[3], p.media[3]);
    }
    p.rotate = ((std::stoi(line.substr(rotate + 9)) % 360) + 360) % 360;
    c.pages.push_back(p);
  }
  return c;
}

std::vector<Page> pdfinfo_pages(const fs::path& file) {
  const Ran count = run({"/usr/bin/pdfinfo", file.string()});
  int pages = 0;
  std::istringstream in(count.out);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pages:")) pages = std::stoi(line.substr(6));
  std::vector<Page> out(static_cast<std::size_t>(pages));
  if (pages == 0) return out;
  const Ran boxes =
      run({"/usr/bin/pdfinfo", "-f", "1", "-l", std::to_string(pages), "-box", file.string()});
  std::istringstream bin(boxes.out);
  for (std::string line; std::getline(bin, line);) {
    if (!line.starts_with("Page ")) continue;
    std::istringstream words(line.substr(5));
    int index = 0;
    std::string what;
    words >> index >> what;
    if (index < 1 || index > pages) continue;
    Page& p = out[static_cast<std::size_t>(index - 1)];
    std::string rest;
    std::getline(words, rest);
    if (what == "MediaBox:") p.media = numbers(rest);
    if (what == "CropBox:") p.crop = numbers(rest);
    if (what == "rot:") p.rotate = std::stoi(rest);
  }
  return out;
}

void expect_same_pages(const std::vector<Page>& ours, const std::vector<Page>& theirs,
                       const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(fmt::format("{} page {}", what, i + 1));
    ASSERT_EQ(ours[i].media.size(), 4u);
    ASSERT_EQ(theirs[i].media.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(ours[i].media[k], theirs[i].media[k], 0.006);
      EXPECT_NEAR(ours[i].crop[k], theirs[i].crop[k], 0.006);
    }
    EXPECT_EQ(ours[i].rotate, theirs[i].rotate);
  }
}

// The files every test reads, written once.
class Pdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new base::testing::TempDir("mql-pdf");
    const fs::path d = dir_->path;
    std::vector<std::string> problems;
    auto step = [&](std::vector<std::string> argv) {
      const Ran r = run(argv);
      if (r.exit_code != 0 && !(argv[0] == "qpdf" && r.exit_code == 3))
        problems.push_back(fmt::format("{}: {} {}", argv[0], r.exit_code, r.err));
    };
    write_all(d / "gs.ps", kPostScript);
    write_all(d / "pike.py", kPikeScript);
    write_all(d / "streams.py", kQpdfStreams);
    step({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dAutoRotatePages=/None",
          "-sDEVICE=pdfwrite", "-sOutputFile=" + (d / "gs.pdf").string(), (d / "gs.ps").string()});
    step({"/usr/bin/python3", (d / "pike.py").string(), (d / "pike.pdf").string()});
    write_cairo(d / "cairo.pdf");
    for (const char* base : {"gs", "pike", "cairo"}) {
      const std::string in = (d / (std::string(base) + ".pdf")).string();
      const auto out = [&](const char* kind) {
        return (d / fmt::format("{}-{}.pdf", base, kind)).string();
      };
      step({"qpdf", "--object-streams=generate", in, out("objstm")});
      step({"qpdf", "--qdf", in, out("qdf")});
      step({"qpdf", "--linearize", in, out("linear")});
      step({"qpdf", "--object-streams=disable", in, out("table")});
      files_.push_back(in);
      for (const char* kind : {"objstm", "qdf", "linear"}) files_.push_back(out(kind));
      tables_.push_back(out("table"));
    }
    step({"/usr/bin/python3", (d / "pike.py").string(), (d / "pike.pdf").string(),
          (d / "pike-update.pdf").string()});
    files_.push_back((d / "pike-update.pdf").string());
    step({"qpdf", "--encrypt", "user", "owner", "256", "--", (d / "gs.pdf").string(),
          (d / "encrypted.pdf").string()});
    problems_ = problems;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    files_.clear();
    tables_.clear();
  }
  void SetUp() override {
    for (const std::string& p : problems_) ADD_FAILURE() << p;
  }

  static inline base::testing::TempDir* dir_ = nullptr;
  static inline std::vector<std::string> files_;   // every writer and rewrite
  static inline std::vector<std::string> tables_;  // rewritten with plain tables
  static inline std::vector<std::string> problems_;
};

TEST_F(Pdf, PagesMatchPdfinfo) {
  ASSERT_EQ(files_.size(), 13u);
  for (const std::string& file : files_) {
    const Checked ours = check(file);
    ASSERT_EQ(ours.exit_code, 0) << file;
    EXPECT_TRUE(ours.notes.empty()) << file;
    expect_same_pages(ours.pages, pdfinfo_pages(file), file);
  }
  // The update replaced page 2 of the pikepdf file.
  const Checked updated = check(dir_->path / "pike-update.pdf");
  ASSERT_GE(updated.pages.size(), 2u);
  EXPECT_EQ(updated.pages[1].rotate, 180);
  EXPECT_EQ(updated.pages[1].media, (std::vector<double>{0, 0, 111, 222}));
}

TEST_F(Pdf, StreamsMatchQpdf) {
  for (const std::string& file : files_) {
    SCOPED_TRACE(file);
    const fs::path out = dir_->path / (fs::path(file).stem().string() + "-streams");
    const Ran r =
        run({"/usr/bin/python3", (dir_->path / "streams.py").string(), file, out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> notes;
    auto doc = document::open(read_all(file), notes);
    ASSERT_TRUE(doc) << doc.error();
    int compared = 0;
    for (const std::int32_t n : doc->object_numbers()) {
      const PdfObject v = doc->get_object(n);
      if (v.kind() != PdfObject::Kind::Stream) continue;
      const DecodedStream decoded = doc->decode(v);
      const fs::path expected = out / fmt::format("{}.bin", n);
      if (!decoded.image_filter.empty()) {
        EXPECT_FALSE(fs::exists(expected)) << n << " stopped at " << decoded.image_filter;
        continue;
      }
      // Cross-reference and object streams are not in qpdf's list.
      const std::string_view type = doc->resolve(v.dictionary().get("Type")).bytes();
      if (type == "XRef" || type == "ObjStm") continue;
      ASSERT_TRUE(fs::exists(expected)) << n;
      EXPECT_EQ(decoded.data, read_all(expected)) << n;
      EXPECT_TRUE(decoded.notes.empty()) << n;
      ++compared;
    }
    EXPECT_GE(compared, 3) << file;
  }
}

TEST_F(Pdf, DamagedFilesAreRebuiltToThePagesPdfinfoFinds) {
  const std::string rebuilt(document::kRebuiltNote);
  int made = 0;
  for (const std::string& source : tables_) {
    const std::string text = read_all(source);
    const std::size_t startxref = text.rfind("startxref");
    const std::size_t xref = std::stoul(text.substr(startxref + 9));
    const std::size_t trailer = text.rfind("trailer");
    ASSERT_NE(trailer, std::string::npos) << source;
    const std::string body = text.substr(0, xref);
    struct Damage {
      std::string name;
      std::string text;
      bool note;
    };
    // A second definition of the catalog's first page object, later in the
    // file, found only by the scan.
    std::vector<Damage> damages = {
        {"wrong startxref",
         text.substr(0, startxref) + "startxref\n" + std::to_string(xref / 2) + "\n%%EOF\n", true},
        // Half the entries of the table are gone; its trailer follows.
        {"truncated table",
         [&] {
           const std::size_t entries = text.find('\n', text.find('\n', xref) + 1) + 1;
           const std::size_t count = (trailer - entries) / 20;
           return text.substr(0, entries + 20 * (count / 2)) + text.substr(trailer);
         }(),
         true},
        {"trailer without Root",
         [&] {
           std::string t = text;
           const std::size_t root = t.find("/Root", trailer);
           t.replace(root, 5, "/Roo_");
           return t;
         }(),
         true},
        // The table again at the end, its Prev pointing at itself: the
        // chain stops there and needs no rebuild.
        {"Prev loop",
         [&] {
           std::string section = text.substr(xref, startxref - xref);
           section.insert(section.find("<<", section.find("trailer")) + 2,
                          fmt::format(" /Prev {} ", text.size()));
           return text + section + fmt::format("startxref\n{}\n%%EOF\n", text.size());
         }(),
         false},
    };
    {
      std::vector<std::string> notes;
      auto doc = document::open(text, notes);
      ASSERT_TRUE(doc) << source;
      const PdfObject first = doc->resolve(doc->catalog().dictionary().get("Pages"));
      const PdfObject kid = first.dictionary().get("Kids").array().at(0);
      std::string twice = text.substr(0, startxref);
      twice += fmt::format(
          "{} 0 obj\n<< /Type /Page /Parent {} 0 R /MediaBox [0 0 77 88] /Rotate 90 >>\nendobj\n",
          kid.ref().number, doc->catalog().dictionary().get("Pages").ref().number);
      twice += "startxref\n0\n%%EOF\n";
      damages.push_back({"object defined twice", twice, true});
    }
    for (const Damage& d : damages) {
      const fs::path file = dir_->path / fmt::format("damaged-{}.pdf", made++);
      write_all(file, d.text);
      const std::string what = source + ": " + d.name;
      const Checked ours = check(file);
      ASSERT_EQ(ours.exit_code, 0) << what << ours.refusal;
      EXPECT_EQ(ours.notes, d.note ? std::vector<std::string>{rebuilt} : std::vector<std::string>{})
          << what;
      // pdfinfo gives up on some damaged files (a trailer without Root);
      // those keep the pages it lists for the file before the damage.
      const std::vector<Page> theirs = pdfinfo_pages(file);
      expect_same_pages(ours.pages, theirs.empty() ? pdfinfo_pages(source) : theirs, what);
      if (d.name == "object defined twice") {
        EXPECT_EQ(ours.pages.at(0).media, (std::vector<double>{0, 0, 77, 88})) << what;
      }
    }
  }
  EXPECT_EQ(made, 15);

  // Files in object streams, their startxref wrong: the scan finds the
  // objects inside the streams.
  for (const std::string& source : files_) {
    if (source.find("objstm") == std::string::npos) continue;
    const std::string text = read_all(source);
    const fs::path file = dir_->path / fmt::format("damaged-{}.pdf", made++);
    write_all(file, text.substr(0, text.rfind("startxref")) + "startxref\n3\n%%EOF\n");
    const Checked ours = check(file);
    ASSERT_EQ(ours.exit_code, 0) << source << ours.refusal;
    EXPECT_EQ(ours.notes, std::vector<std::string>{rebuilt}) << source;
    expect_same_pages(ours.pages, pdfinfo_pages(source), source + ": wrong startxref");
  }
  EXPECT_EQ(made, 18);
}

TEST_F(Pdf, RefusalsNameTheirReason) {
  const Checked encrypted = check(dir_->path / "encrypted.pdf");
  EXPECT_EQ(encrypted.exit_code, 1);
  EXPECT_EQ(encrypted.refusal, document::kPasswordProtected);
  // Only the header and the catalog's page list remain: no catalog.
  const std::string text = read_all(tables_.front());
  const fs::path cut = dir_->path / "no-catalog.pdf";
  write_all(cut, "%PDF-1.7\n" + text.substr(text.size() / 2, 40));
  const Checked none = check(cut);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.refusal, document::kNoReadablePages);
}

}  // namespace
}  // namespace io::pdf
