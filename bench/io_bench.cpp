// Opening and saving a large .mqli document: a generated file of about 20 MB
// decoded into the file model and encoded back, beside Python's json module
// and node's JSON.parse on the same file (the outside yardsticks); a document
// of 100,000 objects opened into a document and saved again; files that
// repeat one thing many times; SVG files imported, beside librsvg's
// rsvg-convert drawing the same file; and PSD and HEIC decoding beside
// ImageMagick and heif-convert.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "export/svg.hpp"
#include "io/heif.hpp"
#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/util.hpp"
#include "io/pdf/document.hpp"
#include "io/pdf/pdf_testing.hpp"
#include "io/psd.hpp"
#include "io/svg/import.hpp"
#include "text/layout.hpp"
#include "program_launch.hpp"

namespace {

using namespace io::mqli;
using io::import::doc::new_object;

constexpr std::size_t kTargetBytes = 20u << 20;

MqliPath curve(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> coord(-2000, 2000);
  MqliPath path;
  path.contours.resize(1 + rng() % 2);
  for (MqliContour& c : path.contours) {
    c.closed = rng() % 2 == 0;
    c.nodes.resize(6 + rng() % 20);
    for (MqliPathNode& n : c.nodes) {
      n.anchor = {coord(rng), coord(rng)};
      if (rng() % 2) n.in_handle = Point{coord(rng), coord(rng)};
      if (rng() % 2) n.out_handle = Point{coord(rng), coord(rng)};
      n.smooth = rng() % 3 == 0;
    }
  }
  return path;
}

// A document of layers holding paths, texts, frames and groups, grown until
// its text reaches the target size.
MqliDocument generate() {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> unit(0, 1);
  MqliDocument doc;
  doc.width = 1440;
  doc.height = 900;
  doc.generator = "bench";
  MqliObject layer = decode::default_layer();
  Uuid parent = layer.id;
  doc.objects.push_back(layer);
  std::size_t approx = 0;
  for (std::size_t i = 0; approx < kTargetBytes; ++i) {
    if (i % 2000 == 0) {
      MqliObject group = new_object(MqliObjectKind::Group);
      group.name = "Group " + std::to_string(i);
      group.parent = layer.id;
      parent = group.id;
      doc.objects.push_back(group);
    }
    MqliObject o;
    switch (i % 10) {
      case 0: {
        o = new_object(MqliObjectKind::Text);
        o.text->string = "Lorem ipsum dolor sit amet, consectetur \u00e9l\u00e9ment " +
                        std::to_string(i) + "\nsecond line of the paragraph";
        MqliCharStyle bold = o.text->character;
        bold.style = "Bold";
        bold.fill = MqliColor{200, 30, 40, 255};
        o.text->runs = {{0, 5, bold}};
        o.text->paragraphs[1].spaceBefore = 6;
        o.transform = {1, 0, 0, 1, unit(rng) * 1000, unit(rng) * 800};
        break;
      }
      case 1: {
        o = new_object(MqliObjectKind::Frame);
        MqliRectShape box;
        box.x = unit(rng) * 1000;
        box.y = unit(rng) * 1000;
        box.width = 100 + unit(rng) * 300;
        box.height = 100 + unit(rng) * 300;
        box.radii = {8, 8, 8, 8};
        o.shape = box;
        MqliAutoLayout al;
        al.gap = 12;
        o.auto_layout = al;
        break;
      }
      default:
        o = new_object(MqliObjectKind::Path);
        o.path = curve(rng);
        break;
    }
    o.name = "Object " + std::to_string(i);
    o.parent = parent;
    o.fill = MqliPaint::solid(MqliColor{static_cast<std::uint8_t>(rng()),
                                        static_cast<std::uint8_t>(rng()),
                                        static_cast<std::uint8_t>(rng()), 255});
    o.stroke->width = 0.5 + unit(rng) * 3;
    if (i % 7 == 0) o.extras["motion"] = JsonValue::object({{"tracks", JsonValue::array()}});
    approx += o.kind == MqliObjectKind::Path ? 30 + 110 * o.path.contours[0].nodes.size() : 900;
    doc.objects.push_back(std::move(o));
  }
  return doc;
}

struct Input {
  std::string text;
  MqliDocument doc;
  std::filesystem::path file;

  Input() {
    doc = generate();
    text = encode_document(doc);
    // Trim the tail (children follow their parents, so any prefix is a
    // document) to land near the target size.
    if (text.size() > kTargetBytes) {
      const double keep = static_cast<double>(kTargetBytes) / static_cast<double>(text.size());
      doc.objects.resize(static_cast<std::size_t>(static_cast<double>(doc.objects.size()) * keep));
      text = encode_document(doc);
    }
    file = std::filesystem::temp_directory_path() /
           ("mql-io-bench-" + std::to_string(::getpid()) + ".mqli");
    std::ofstream(file, std::ios::binary) << text;
  }
  ~Input() {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
};

const Input& input() {
  static const Input in;
  return in;
}

void BM_Decode(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    auto d = decode_document(in.text);
    if (!d) state.SkipWithError(message(d.error()).c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
  state.counters["objects"] = static_cast<double>(in.doc.objects.size());
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// The JSON reader alone, to tell parsing from building the file model.
void BM_JsonParseOnly(benchmark::State& state) {
  const Input& in = input();
  base::json::ParseOptions opts;
  opts.max_depth = kMaxJsonDepth;
  opts.refuse_duplicate_keys = true;
  for (auto _ : state) {
    auto v = base::json::parse(in.text, opts);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
}
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    std::string text = encode_document(in.doc);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// Opening and saving again: the bytes count once for each direction.
void BM_DecodeEncode(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    auto d = decode_document(in.text);
    if (!d) {
      state.SkipWithError(message(d.error()).c_str());
      break;
    }
    std::string text = encode_document(d->document);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * state.iterations() * in.text.size()));
  state.counters["file_MB"] = static_cast<double>(in.text.size()) / 1e6;
}
BENCHMARK(BM_DecodeEncode)->Unit(benchmark::kMillisecond);

// The same file through Python's json module, load then dump, timed from
// outside (interpreter start-up included, about 20 ms).
void BM_PythonJsonLoadDump(benchmark::State& state) {
  const Input& in = input();
  base::process::Command cmd;
  cmd.program = "/usr/bin/python3";
  cmd.args = {"-c", "import json,sys; json.dumps(json.load(open(sys.argv[1])))", in.file.string()};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = base::process::run(cmd);
    const auto end = std::chrono::steady_clock::now();
    if (!r || !r->success()) {
      state.SkipWithError("python3 failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * state.iterations() * in.text.size()));
}
BENCHMARK(BM_PythonJsonLoadDump)->UseManualTime()->Unit(benchmark::kMillisecond);

// Python's own split, timed inside the interpreter.
void BM_PythonJsonSplit(benchmark::State& state) {
  const Input& in = input();
  base::process::Command cmd;
  cmd.program = "/usr/bin/python3";
  cmd.args = {"-c",
              "import json,sys,time\n"
              "s=open(sys.argv[1]).read()\n"
              "t0=time.perf_counter(); v=json.loads(s); t1=time.perf_counter()\n"
              "json.dumps(v); t2=time.perf_counter()\n"
              "print(t1-t0, t2-t1)",
              in.file.string()};
  double load = 0;
  double dump = 0;
  for (auto _ : state) {
    const auto r = base::process::run(cmd);
    if (!r || !r->success()) {
      state.SkipWithError("python3 failed");
      break;
    }
    double l = 0;
    double d = 0;
    std::sscanf(r->out.c_str(), "%lf %lf", &l, &d);
    load += l;
    dump += d;
    state.SetIterationTime(l + d);
  }
  const double mb = static_cast<double>(in.text.size()) / 1e6;
  const auto n = static_cast<double>(state.iterations());
  state.counters["loads_MB_per_s"] = mb * n / load;
  state.counters["dumps_MB_per_s"] = mb * n / dump;
}
BENCHMARK(BM_PythonJsonSplit)->UseManualTime()->Unit(benchmark::kMillisecond);

// node's JSON.parse of the same file, timed inside node: the yardstick the
// decoder's throughput is held to.
void BM_NodeJsonParse(benchmark::State& state) {
  const Input& in = input();
  base::process::Command cmd;
  cmd.program = "/usr/bin/node";
  cmd.args = {"-e",
              "const s = require('fs').readFileSync(process.argv[1], 'utf8');\n"
              "const t0 = process.hrtime.bigint(); JSON.parse(s);\n"
              "console.log(Number(process.hrtime.bigint() - t0) / 1e9);",
              in.file.string()};
  for (auto _ : state) {
    const auto r = base::process::run(cmd);
    double seconds = 0;
    if (!r || !r->success() || std::sscanf(r->out.c_str(), "%lf", &seconds) != 1) {
      state.SkipWithError("node failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
}
BENCHMARK(BM_NodeJsonParse)->UseManualTime()->Unit(benchmark::kMillisecond);

// The process's peak resident memory, in MB, since the last reset_peak().
double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  return 0;
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A document of 100,000 objects in 20 layers: paths, rectangles, texts with
// an emoji, frames, images and groups, a tenth of them moving.
std::string open_save_input() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  MqliDocument doc;
  doc.artboards_listed = true;
  doc.width = 1440;
  doc.height = 900;
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+"
      "WdZbrcAAAAASUVORK5CYII=";
  constexpr std::size_t kObjects = 100'000;
  Uuid layer;
  Uuid group;
  while (doc.objects.size() < kObjects) {
    const std::size_t i = doc.objects.size();
    if (i % 5000 == 0) {
      MqliObject l = decode::default_layer();
      l.name = "Layer " + std::to_string(i / 5000 + 1);
      layer = l.id;
      doc.objects.push_back(std::move(l));
      continue;
    }
    if (i % 250 == 1) {
      MqliObject g = new_object(MqliObjectKind::Group);
      g.name = "Group " + std::to_string(i);
      g.parent = layer;
      group = g.id;
      doc.objects.push_back(std::move(g));
      continue;
    }
    MqliObject o;
    switch (i % 8) {
      case 0: {
        o = new_object(MqliObjectKind::Text);
        o.text->string = "Caption \xF0\x9F\x98\x80 number " + std::to_string(i);
        o.transform = {1, 0, 0, 1, unit(rng) * 1000, unit(rng) * 800};
        break;
      }
      case 1: {
        o = new_object(MqliObjectKind::Path);
        MqliRectShape r;
        r.x = unit(rng) * 1000;
        r.y = unit(rng) * 1000;
        r.width = 10 + unit(rng) * 100;
        r.height = 10 + unit(rng) * 100;
        io::import::doc::set_shape(o, r);
        break;
      }
      case 2: {
        o = new_object(MqliObjectKind::Frame);
        MqliRectShape box;
        box.x = unit(rng) * 1000;
        box.y = unit(rng) * 1000;
        box.width = 100 + unit(rng) * 300;
        box.height = 100 + unit(rng) * 300;
        io::import::doc::set_shape(o, box);
        break;
      }
      case 3:
        o = new_object(MqliObjectKind::Image);
        o.image = png;
        o.transform = {10, 0, 0, 10, unit(rng) * 1000, unit(rng) * 800};
        break;
      default: {
        // A drawn shape of a few nodes at two decimals, as people draw them.
        o = new_object(MqliObjectKind::Path);
        MqliContour c;
        c.closed = i % 3 != 0;
        const double x = std::round(unit(rng) * 100000) / 100;
        const double y = std::round(unit(rng) * 100000) / 100;
        for (int k = 0; k < 4 + static_cast<int>(rng() % 5); ++k) {
          MqliPathNode n;
          n.anchor = {x + 10 * k, y + 7 * (k % 2)};
          if (k % 2) n.out_handle = Point{n.anchor.x + 3, n.anchor.y - 2.5};
          c.nodes.push_back(n);
        }
        o.path.contours = {c};
        break;
      }
    }
    o.name = "Object " + std::to_string(i);
    o.parent = o.kind == MqliObjectKind::Frame ? layer : group;
    o.fill = MqliPaint::solid(MqliColor{static_cast<std::uint8_t>(rng()),
                                        static_cast<std::uint8_t>(rng()),
                                        static_cast<std::uint8_t>(rng()), 255});
    if (i % 10 == 0) o.extras["motion"] = JsonValue::object({{"tracks", JsonValue::array()}});
    doc.objects.push_back(std::move(o));
  }
  return encode_document(doc);
}

// Open (decode, assemble, map into a document in one transaction) and save
// (map back against the file it came from, encode, free the file model),
// each timed on its own: the counters are milliseconds per iteration, with
// the decoder's share of opening and the mapping's and the encoder's shares
// of saving.
void BM_OpenSave(benchmark::State& state) {
  static const std::string text = open_save_input();
  using clock = std::chrono::steady_clock;
  const auto seconds = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  double open_s = 0, decode_s = 0, save_s = 0, map_s = 0, encode_s = 0;
  std::size_t objects = 0;
  double open_peak = 0;
  double save_peak = 0;
  for (auto _ : state) {
    reset_peak();
    const auto t0 = clock::now();
    auto opened =
        app::mqli_map::load::open_document(text, "Bench", app::mqli_map::load::no_layout());
    const auto t1 = clock::now();
    open_peak = std::max(open_peak, peak_mb());
    reset_peak();
    if (!opened) {
      state.SkipWithError(app::mqli_map::load::message(opened.error()).c_str());
      break;
    }
    MqliDocument file =
        app::mqli_map::save::document_to_file(opened->loaded.document, *opened->loaded.base, {});
    const auto t2 = clock::now();
    const std::string saved = encode_document(file);
    const auto t3 = clock::now();
    file = MqliDocument{};
    const auto t4 = clock::now();
    save_peak = std::max(save_peak, peak_mb());
    open_s += seconds(t0, t1);
    map_s += seconds(t1, t2);
    encode_s += seconds(t2, t3);
    save_s += seconds(t1, t4);
    objects = opened->loaded.document.nodes_iter().size();
    benchmark::DoNotOptimize(saved);
    // The decoder alone, outside the timed open.
    const auto d0 = clock::now();
    auto decoded = decode_document(text);
    decode_s += seconds(d0, clock::now());
    benchmark::DoNotOptimize(decoded);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["open_ms"] = 1000 * open_s / n;
  state.counters["open_decode_ms"] = 1000 * decode_s / n;
  state.counters["save_ms"] = 1000 * save_s / n;
  state.counters["save_map_ms"] = 1000 * map_s / n;
  state.counters["save_encode_ms"] = 1000 * encode_s / n;
  state.counters["nodes"] = static_cast<double>(objects);
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  // The process's peak while opening and while saving, the file's text (and
  // on saving the opened document) in memory, as in the window.
  state.counters["peak_mb"] = std::max(open_peak, save_peak);
  state.counters["open_peak_mb"] = open_peak;
  state.counters["save_peak_mb"] = save_peak;
}
BENCHMARK(BM_OpenSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- repeats
// What a file repeats must cost in proportion: each /100000 within 3x of 10
// times its /10000.

// A document of one layer, open for more members.
std::string document_head() {
  return R"({"format":"marqueline","version":7,"width":100,"height":100,)"
         R"("objects":[{"id":"00000000-0000-4000-8000-0000000000aa","kind":"layer"}],)";
}

// Page ids "00000000-0000-4000-8000-" and twelve hex digits of `i`.
std::string page_id(std::size_t i) {
  return fmt::format("00000000-0000-4000-8000-{:012x}", i);
}

// Opening and saving as the window does a file of `n` pages, each holding
// one layer: every page is looked up by id while the document is built and
// written, so the time must grow with n, not n squared (the /100000 within
// 6x of the /20000).
void BM_OpenSavePages(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // As this program writes files: its artboards listed as frames already.
  std::string text =
      R"({"format":"marqueline","version":7,"width":100,"height":100,"artboardsListed":true,)"
      R"("pages":[)";
  for (std::size_t i = 0; i < n; ++i)
    text += fmt::format(R"({}{{"id":"{}","name":"P"}})", i == 0 ? "" : ",", page_id(i));
  text += R"(],"objects":[)";
  for (std::size_t i = 0; i < n; ++i)
    text += fmt::format(R"({}{{"id":"{}","kind":"layer","page":"{}"}})", i == 0 ? "" : ",",
                        page_id(n + i), page_id(i));
  text += "]}";
  for (auto _ : state) {
    auto opened =
        app::mqli_map::load::open_document(text, "Bench", app::mqli_map::load::auto_layout());
    if (!opened || opened->loaded.document.pages_iter().size() != n) {
      state.SkipWithError("the pages were not opened");
      break;
    }
    const std::string saved = encode_document(
        app::mqli_map::save::document_to_file(opened->loaded.document, *opened->loaded.base, {}));
    benchmark::DoNotOptimize(saved);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_OpenSavePages)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every page is named "A": the reader names them "A", "A 2", "A 3"...
void BM_DecodeSameNamedPages(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = document_head() + R"("pages":[)";
  for (std::size_t i = 0; i < n; ++i)
    text += fmt::format(R"({}{{"id":"{}","name":"A"}})", i == 0 ? "" : ",", page_id(i));
  text += "]}";
  for (auto _ : state) {
    auto d = decode_document(text);
    if (!d || d->document.pages.size() != n) {
      state.SkipWithError("the pages were not read");
      break;
    }
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DecodeSameNamedPages)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DecodeTokenModes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = document_head() + R"("tokenModes":[)";
  for (std::size_t i = 0; i < n; ++i) text += fmt::format(R"({}"mode {}")", i == 0 ? "" : ",", i);
  text += fmt::format(R"(],"tokenMode":"mode {}"}})", n - 1);
  for (auto _ : state) {
    auto d = decode_document(text);
    if (!d || d->document.token_modes.size() != n) {
      state.SkipWithError("the modes were not read");
      break;
    }
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DecodeTokenModes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Saving an opened document of N colour tokens: the mapping back against the
// file it came from, and the encoder.
void BM_SaveTokens(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = document_head() + R"("tokens":[)";
  for (std::size_t i = 0; i < n; ++i)
    text += fmt::format(R"({}{{"id":"tok-{}","kind":"color","name":"Token {}",)"
                        R"("value":{{"color":"#ff{:06x}"}}}})",
                        i == 0 ? "" : ",", i, i, i & 0xffffff);
  text += "]}";
  auto opened = app::mqli_map::load::open_document(text, "Bench", app::mqli_map::load::no_layout());
  if (!opened) {
    state.SkipWithError(app::mqli_map::load::message(opened.error()).c_str());
    return;
  }
  using clock = std::chrono::steady_clock;
  double map_s = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    MqliDocument file =
        app::mqli_map::save::document_to_file(opened->loaded.document, *opened->loaded.base, {});
    map_s += std::chrono::duration<double>(clock::now() - t0).count();
    if (file.tokens.size() != n) {
      state.SkipWithError("the tokens were not written");
      break;
    }
    std::string saved = encode_document(file);
    benchmark::DoNotOptimize(saved);
  }
  state.counters["map_ms"] = 1000 * map_s / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SaveTokens)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// ---------------------------------------------------------------- the program
// Opening the 100,000-object document the way a person does: a cold
// `marqueline-beta FILE` on a private Xvfb, timed from the launch to the
// document's first frame (the line the program logs then), with the moment
// its window was mapped, the longest the GTK thread left a ping unanswered in
// the three seconds after that frame, and its peak resident memory (taken
// after those seconds) as counters; beside it
// node's JSON.parse of the same file, in a cold node process timed the same
// way (start to exit), with node's own peak.

struct ProgramFile {
  std::filesystem::path file;
  std::size_t objects = 0;
  std::size_t bytes = 0;

  ProgramFile() {
    const std::string text = open_save_input();
    file = std::filesystem::temp_directory_path() /
           ("mql-open-program-" + std::to_string(::getpid()) + ".mqli");
    std::ofstream(file, std::ios::binary) << text;
    bytes = text.size();
    if (auto decoded = decode_document(text)) objects = decoded->document.objects.size();
  }
  ~ProgramFile() {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
};

const ProgramFile& program_file() {
  static const ProgramFile file;
  return file;
}

// Whether the program's log holds the line of the opened document's first frame.
bool first_frame_logged(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" NOTE Opened ") != std::string::npos &&
        line.find("first frame") != std::string::npos) {
      return true;
    }
  }
  return false;
}

void BM_OpenProgram(benchmark::State& state) {
  const ProgramFile& in = program_file();
  if (in.objects != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the generated document has another number of objects");
    return;
  }
  bench::ProgramSession s;
  if (!s.ok()) {
    state.SkipWithError("no private Xvfb or session bus (Xvfb and dbus-daemon installed?)");
    return;
  }
  const std::filesystem::path program = bench::program_path();
  // Launched once before, as a person has: the GL check's verdict is known.
  if (auto warm = s.start(program, {})) {
    (void)s.wait_mapped(std::chrono::seconds(30));
    warm->kill_group(SIGTERM);
    (void)warm->wait();
  }
  const std::filesystem::path log = s.folder("MARQUELINE_STATE_DIR") / "app.log";
  double mapped = 0, peak = 0, stall = 0;
  for (auto _ : state) {
    std::error_code ec;
    std::filesystem::remove(log, ec);
    auto child = s.start(program, {in.file.string()});
    if (!child) {
      state.SkipWithError("marqueline-beta did not start");
      break;
    }
    std::optional<double> drawn;
    while (!drawn && s.elapsed_ms() < 120'000 && child->running()) {
      (void)s.poll_mapped(std::chrono::milliseconds(5));
      if (first_frame_logged(log)) drawn = s.elapsed_ms();
      (void)child->try_wait();
    }
    const std::optional<double> map_ms = s.poll_mapped(std::chrono::milliseconds(0));
    // The GTK thread while the scene fills in after the first frame.
    if (drawn && child->running()) {
      if (auto ping = s.longest_ping_ms(std::chrono::seconds(3))) stall = std::max(stall, *ping);
    }
    if (child->running()) peak = std::max(peak, bench::peak_rss_mb(child->pid()));
    child->kill_group(SIGTERM);
    (void)child->wait();
    if (!drawn || !map_ms) {
      state.SkipWithError("the document's first frame was not drawn in time");
      break;
    }
    mapped = std::max(mapped, *map_ms);
    state.SetIterationTime(*drawn / 1000);
  }
  state.counters["mapped_ms"] = mapped;
  state.counters["longest_stall_ms"] = stall;
  state.counters["peak_mb"] = peak;
  state.counters["file_MB"] = static_cast<double>(in.bytes) / 1e6;
}
BENCHMARK(BM_OpenProgram)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_NodeParse(benchmark::State& state) {
  const ProgramFile& in = program_file();
  if (in.objects != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the generated document has another number of objects");
    return;
  }
  base::process::Command cmd;
  cmd.program = "/usr/bin/node";
  cmd.args = {"-e",
              "JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));\n"
              "console.log(process.resourceUsage().maxRSS);",
              in.file.string()};
  double peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = base::process::run(cmd);
    const auto end = std::chrono::steady_clock::now();
    double kb = 0;
    if (!r || !r->success() || std::sscanf(r->out.c_str(), "%lf", &kb) != 1) {
      state.SkipWithError("node failed");
      break;
    }
    peak = std::max(peak, kb / 1024);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["peak_mb"] = peak;
  state.counters["file_MB"] = static_cast<double>(in.bytes) / 1e6;
}
BENCHMARK(BM_NodeParse)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---------------------------------------------------------------- pictures
// A 16,000 × 16,000 run-length RGB PSD read by our reader, against
// ImageMagick's convert of the same file to PNG; a 4,000 × 4,000 HEIC
// decoded through libheif, against heif-convert. The peers are timed from
// outside (manual time).

namespace pictures {

namespace fs = std::filesystem;

// ImageMagick's system policy caps pixel caches far below this picture.
constexpr std::string_view kMagickPolicy = R"(<?xml version="1.0" encoding="UTF-8"?>
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
)";

const fs::path& folder() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "mql-io-bench-pictures-XXXXXX").string();
    fs::path made = ::mkdtemp(tmpl.data());
    std::ofstream(made / "policy.xml") << kMagickPolicy;
    return made;
  }();
  return dir;
}

void put(std::string& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Bands of 64 pixels, each a run, changing from row to row.
std::uint8_t band(std::uint32_t x, std::uint32_t y, int channel) {
  return static_cast<std::uint8_t>((x / 64) * (37 + channel * 12) + (y / 8) * (11 + channel * 5));
}

struct Psd {
  std::vector<std::uint8_t> bytes;
  fs::path file;
};

const Psd& psd(std::uint32_t side) {
  static std::map<std::uint32_t, Psd> made;
  auto& psd = made[side];
  if (!psd.bytes.empty()) return psd;
  std::string out = "8BPS";
  put(out, 1, 2);
  put(out, 0, 6);
  put(out, 3, 2);
  put(out, side, 4);
  put(out, side, 4);
  put(out, 8, 2);
  put(out, 3, 2);
  put(out, 0, 4);
  put(out, 0, 4);
  put(out, 0, 4);
  put(out, 1, 2);
  std::vector<std::string> rows(3 * std::size_t{side});
  for (int c = 0; c < 3; ++c) {
    for (std::uint32_t y = 0; y < side; ++y) {
      std::string& row = rows[c * side + y];
      for (std::uint32_t x = 0; x < side; x += 64) {
        const std::uint32_t n = std::min<std::uint32_t>(64, side - x);
        if (n == 1) {
          row.push_back(0);
        } else {
          row.push_back(static_cast<char>(1 - static_cast<int>(n)));
        }
        row.push_back(static_cast<char>(band(x, y, c)));
      }
    }
  }
  for (const std::string& row : rows) put(out, row.size(), 2);
  for (const std::string& row : rows) out += row;
  psd.bytes.assign(out.begin(), out.end());
  psd.file = folder() / fmt::format("bands-{}.psd", side);
  std::ofstream(psd.file, std::ios::binary) << out;
  return psd;
}

struct Heif {
  std::vector<std::uint8_t> bytes;
  fs::path file;
};

const Heif& heif(std::uint32_t side) {
  static std::map<std::uint32_t, Heif> made;
  auto& heif = made[side];
  if (!heif.bytes.empty()) return heif;
  const fs::path png = folder() / fmt::format("photo-{}.png", side);
  heif.file = folder() / fmt::format("photo-{}.heic", side);
  const std::string size = fmt::format("{}x{}", side, side);
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"convert", "-size", size, "gradient:navy-orange", "-swirl", "120", png.string()},
        std::vector<std::string>{"heif-enc", "-q", "85", png.string(), "-o", heif.file.string()}}) {
    base::process::Command command;
    command.program = argv.front();
    command.args.assign(argv.begin() + 1, argv.end());
    command.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "MAGICK_CONFIGURE_PATH=" + folder().string()};
    const auto ran = base::process::run(command);
    if (!ran || !ran->success()) return heif;
  }
  std::ifstream in(heif.file, std::ios::binary);
  heif.bytes.assign(std::istreambuf_iterator<char>(in), {});
  return heif;
}

// The peer's wall time over one run.
bool time_peer(benchmark::State& state, const std::vector<std::string>& argv) {
  base::process::Command command;
  command.program = argv.front();
  command.args.assign(argv.begin() + 1, argv.end());
  command.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "MAGICK_CONFIGURE_PATH=" + folder().string()};
  const auto start = std::chrono::steady_clock::now();
  const auto ran = base::process::run(command);
  const auto end = std::chrono::steady_clock::now();
  if (!ran || !ran->success()) {
    state.SkipWithError((argv.front() + " failed").c_str());
    return false;
  }
  state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  return true;
}

void BM_DecodePsd(benchmark::State& state) {
  const Psd& file = psd(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto picture = io::raster::psd::read_psd(file.bytes);
    if (!picture) {
      state.SkipWithError(picture.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(picture->pixels.data());
  }
  state.counters["file_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
  state.counters["peak_mb"] = peak_mb();
}
BENCHMARK(BM_DecodePsd)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ConvertPsd(benchmark::State& state) {
  const Psd& file = psd(static_cast<std::uint32_t>(state.range(0)));
  const fs::path out = folder() / "converted.png";
  for (auto _ : state) {
    if (!time_peer(state, {"/usr/bin/convert", file.file.string(), out.string()})) break;
  }
}
BENCHMARK(BM_ConvertPsd)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeHeif(benchmark::State& state) {
  const Heif& file = heif(static_cast<std::uint32_t>(state.range(0)));
  if (file.bytes.empty()) {
    state.SkipWithError("the HEIC could not be made");
    return;
  }
  for (auto _ : state) {
    auto picture = io::heif::decode_heif(file.bytes);
    if (!picture) {
      state.SkipWithError(picture.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(picture->pixels.data());
  }
}
BENCHMARK(BM_DecodeHeif)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_HeifConvert(benchmark::State& state) {
  const Heif& file = heif(static_cast<std::uint32_t>(state.range(0)));
  const fs::path out = folder() / "converted-heif.png";
  for (auto _ : state) {
    if (!time_peer(state, {"/usr/bin/heif-convert", file.file.string(), out.string()})) break;
  }
}
BENCHMARK(BM_HeifConvert)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace pictures

// ---------------------------------------------------------------- SVG import

// A generated SVG written to a temporary file once per run.
struct SvgFile {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
  ~SvgFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const SvgFile& svg_file(std::string_view name, const std::function<std::string()>& make) {
  static std::map<std::string, std::unique_ptr<SvgFile>, std::less<>> files;
  if (const auto found = files.find(name); found != files.end()) return *found->second;
  auto file = std::make_unique<SvgFile>();
  file->path = std::filesystem::temp_directory_path() /
               fmt::format("mql-bench-{}-{}.svg", name, ::getpid());
  const std::string text = make();
  file->bytes.assign(text.begin(), text.end());
  std::ofstream(file->path, std::ios::binary) << text;
  return *files.emplace(std::string(name), std::move(file)).first->second;
}

// 100,000 rectangles uniform over a 1920 x 1080 page, sides 2 to 60, random
// fills.
const SvgFile& rects_file() {
  return svg_file("rects100000", [] {
    std::mt19937_64 rng(100000);
    std::uniform_real_distribution<double> x(0, 1920), y(0, 1080), side(2, 60);
    std::string s =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\" "
        "viewBox=\"0 0 1920 1080\">\n";
    for (int i = 0; i < 100'000; ++i) {
      s += fmt::format("<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"{:.2f}\" height=\"{:.2f}\" "
                       "fill=\"#{:06x}\"/>\n",
                       x(rng), y(rng), side(rng), side(rng), rng() & 0xffffff);
    }
    return s + "</svg>\n";
  });
}

// 500,000 curved paths, about 62 MB.
const SvgFile& paths_file() {
  return svg_file("paths500000", [] {
    std::mt19937_64 rng(500000);
    std::uniform_real_distribution<double> x(0, 1920), y(0, 1080), d(-40, 40);
    std::string s =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\">\n";
    for (int i = 0; i < 500'000; ++i) {
      s += fmt::format("<path d=\"M{:.2f} {:.2f}", x(rng), y(rng));
      for (int k = 0; k < 2; ++k) {
        s += fmt::format(" c{:.2f} {:.2f} {:.2f} {:.2f} {:.2f} {:.2f}", d(rng), d(rng), d(rng),
                         d(rng), d(rng), d(rng));
      }
      s += fmt::format("z\" fill=\"#{:06x}\" stroke=\"#{:06x}\"/>\n", rng() & 0xffffff,
                       rng() & 0xffffff);
    }
    return s + "</svg>\n";
  });
}

// The bytes to the file model, on the import worker as the window runs it.
void import_svg_bytes(benchmark::State& state, const SvgFile& file) {
  double peak = 0;
  std::size_t objects = 0;
  for (auto _ : state) {
    reset_peak();
    const auto r = io::import::run_job_on_import_thread(
        &file.bytes, [](const std::vector<std::uint8_t>* bytes) {
          return io::svg::import_svg(*bytes, std::nullopt, "Bench");
        });
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    objects = r->document.objects.size();
    benchmark::DoNotOptimize(objects);
    peak = std::max(peak, peak_mb());
  }
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["file_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
  state.counters["peak_mb"] = peak;
}

void BM_ImportSvg(benchmark::State& state, const SvgFile& (*file)()) {
  import_svg_bytes(state, file());
}
BENCHMARK_CAPTURE(BM_ImportSvg, rects100000, rects_file)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportSvg, paths500000, paths_file)->Unit(benchmark::kMillisecond);

// The peer: librsvg drawing the same file 1920 pixels wide, timed from
// outside.
void BM_RsvgConvert(benchmark::State& state, const SvgFile& (*file)()) {
  const SvgFile& in = file();
  const std::filesystem::path out = in.path.string() + ".png";
  base::process::Command cmd;
  cmd.program = "rsvg-convert";
  cmd.args = {"-w", "1920", "-o", out.string(), in.path.string()};
  cmd.time_limit = std::chrono::minutes(5);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = base::process::run(cmd);
    const auto end = std::chrono::steady_clock::now();
    if (!r || !r->success()) {
      state.SkipWithError("rsvg-convert failed (librsvg2-bin)");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  state.counters["file_MB"] = static_cast<double>(in.bytes.size()) / 1e6;
}
BENCHMARK_CAPTURE(BM_RsvgConvert, rects100000, rects_file)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- SVG export

namespace svg_export {

namespace doc = io::import::doc;

// A page of `count` squares, in groups of ten under one layer, named, with a
// gradient on every seventh: what a designer's page holds.
io::mqli::MqliDocument squares_page(std::int64_t count) {
  io::mqli::MqliDocument d = doc::new_document(4000, 4000);
  const io::mqli::Uuid layer = d.objects.front().id;
  io::mqli::Uuid group = layer;
  for (std::int64_t i = 0; i < count; ++i) {
    if (i % 10 == 0) {
      io::mqli::MqliObject g = doc::new_object(io::mqli::MqliObjectKind::Group);
      group = g.id;
      doc::insert_object(d, std::move(g), layer);
    }
    io::mqli::MqliObject o = doc::new_object(io::mqli::MqliObjectKind::Path);
    o.name = "Square " + std::to_string(i % 100);
    const double x = static_cast<double>(i % 200) * 20;
    const double y = static_cast<double>((i / 200) % 200) * 20;
    o.path = io::import::geom::rounded_rect_path({x, y, 16, 16}, 0);
    *o.fill = io::mqli::MqliPaint::solid({200, 40, 40, 255});
    if (i % 7 == 0) {
      o.fill->kind = io::mqli::PaintKind::Linear;
      o.fill->stops = {{0, {0, 0, 0, 255}, {}}, {1, {255, 255, 255, 255}, {}}};
    }
    // Stored documents keep children after their parents: appending keeps it.
    o.parent = group;
    d.objects.push_back(std::move(o));
  }
  return d;
}

void BM_ExportSvg(benchmark::State& state) {
  const io::mqli::MqliDocument d = squares_page(state.range(0));
  text::layout::TextEngine engine;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto svg = exporter::svg_document(d, {}, engine);
    if (!svg) {
      state.SkipWithError(svg.error().c_str());
      break;
    }
    bytes = svg->size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ExportSvg)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Text objects of three lines each, written as text elements with the
// engine's lines.
void BM_ExportSvgText(benchmark::State& state) {
  io::mqli::MqliDocument d = doc::new_document(4000, 4000);
  const io::mqli::Uuid layer = d.objects.front().id;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    io::mqli::MqliObject t = doc::new_object(io::mqli::MqliObjectKind::Text);
    t.text->string = "Line one of " + std::to_string(i) + "\nsecond line\nthird line";
    t.text->character.size = 12;
    t.transform.e = static_cast<double>(i % 40) * 100;
    t.transform.f = static_cast<double>(i / 40) * 50;
    t.parent = layer;
    d.objects.push_back(std::move(t));
  }
  text::layout::TextEngine engine;
  for (auto _ : state) {
    auto svg = exporter::svg_document(d, {}, engine);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_ExportSvgText)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace svg_export

namespace pdf_open {

// A file of that many objects in one object stream, written once per run.
const std::filesystem::path& objstm_file(std::int32_t count) {
  static std::map<std::int32_t, std::filesystem::path> files;
  auto& path = files[count];
  if (path.empty()) {
    path = std::filesystem::temp_directory_path() /
           fmt::format("mql-io-bench-objstm{}-{}.pdf", count, ::getpid());
    std::ofstream(path, std::ios::binary) << io::pdf::testing::object_stream_file(count);
    if (files.size() == 1)
      std::atexit([] {
        for (const auto& [n, p] : files) std::filesystem::remove(p);
      });
  }
  return path;
}

// Read, open and resolve every object, as the importer's first pass does.
void BM_PdfOpen(benchmark::State& state, std::int32_t count) {
  const auto& file = objstm_file(count);
  std::size_t objects = 0;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> notes;
    auto doc = io::pdf::document::open(std::move(bytes), notes);
    if (!doc) {
      state.SkipWithError("the file did not open");
      break;
    }
    objects = 0;
    for (const std::int32_t n : doc->object_numbers()) objects += doc->get_object(n).is_null() ? 0 : 1;
    benchmark::DoNotOptimize(doc->pages());
  }
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK_CAPTURE(BM_PdfOpen, objstm100000, 100'000)->Unit(benchmark::kMillisecond);

// The peer: qpdf checking the same file, timed from outside.
void BM_QpdfCheck(benchmark::State& state, std::int32_t count) {
  base::process::Command cmd;
  cmd.program = "/usr/bin/qpdf";
  cmd.args = {"--check", objstm_file(count).string()};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = base::process::run(cmd);
    const auto end = std::chrono::steady_clock::now();
    if (!r || !r->success()) {
      state.SkipWithError("qpdf --check failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK_CAPTURE(BM_QpdfCheck, objstm100000, 100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace pdf_open

#include "io_design_files_bench.inc"
#include "io_tokens_bench.inc"
#include "io_pdf_import_bench.inc"
#include "io_sketch_bench.inc"
