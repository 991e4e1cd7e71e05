// Export: pictures, PDF and the Export for Screens batch, each against
// librsvg's rsvg-convert drawing the same frames from our SVG export.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "base/process.hpp"
#include "export/encode.hpp"
#include "export/pdf.hpp"
#include "export/render.hpp"
#include "export/screens.hpp"
#include "export/subject.hpp"
#include "export/svg.hpp"
#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/mqli/decode.hpp"
#include "text/layout.hpp"

namespace {

namespace fs = std::filesystem;
namespace doc = io::import::doc;
using io::mqli::MqliDocument;

const fs::path& folder() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "mql-export-bench-XXXXXX").string();
    fs::path made = mkdtemp(pattern.data());
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(folder(), ignored);
    });
    return made;
  }();
  return dir;
}

double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `count` shapes over a frame of w × h: rounded squares in a grid, every
// seventh with a gradient, every fifth a circle with a stroke.
void fill_frame(MqliDocument& d, const io::mqli::Uuid& parent, double x0, double y0, double w,
                double h, int count) {
  const int columns = static_cast<int>(std::ceil(std::sqrt(count * w / h)));
  const int rows = (count + columns - 1) / columns;
  const double cw = w / columns, ch = h / rows;
  for (int i = 0; i < count; ++i) {
    io::mqli::MqliObject o = doc::new_object(io::mqli::MqliObjectKind::Path);
    const double x = x0 + (i % columns) * cw, y = y0 + (i / columns) * ch;
    o.path = i % 5 == 0 ? io::import::geom::ellipse_path({x + cw * 0.1, y + ch * 0.1, cw * 0.8, ch * 0.8})
                        : io::import::geom::rounded_rect_path({x + cw * 0.1, y + ch * 0.1, cw * 0.8, ch * 0.8},
                                                              cw * 0.15);
    *o.fill = io::mqli::MqliPaint::solid(
        {static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>(i * 91 % 256), 160, 255});
    if (i % 7 == 0) {
      o.fill->kind = io::mqli::PaintKind::Linear;
      o.fill->stops = {{0, {0, 0, 0, 255}, {}}, {1, {255, 255, 255, 255}, {}}};
    }
    o.stroke->width = i % 5 == 0 ? 1 : 0;
    o.stroke->paint = io::mqli::MqliPaint::solid({20, 20, 20, 255});
    doc::insert_object(d, std::move(o), parent);
  }
}

struct Fixture {
  model::Document document;
  std::vector<fs::path> svgs;  // one per frame
};

// `frames` frames of w × h side by side, `shapes` shapes each.
Fixture make_fixture(const std::string& name, int frames, int shapes, double w, double h) {
  Fixture out;
  text::layout::TextEngine engine;
  MqliDocument all = doc::new_document(w, h);
  const io::mqli::Uuid layer = all.objects.front().id;
  for (int f = 0; f < frames; ++f) {
    const double x = f * (w + 20);
    io::mqli::MqliObject frame = doc::new_frame(x, 0, w, h, fmt::format("Frame {}", f + 1));
    const io::mqli::Uuid id = frame.id;
    doc::insert_object(all, frame, layer);
    fill_frame(all, id, x, 0, w, h, shapes);
    // The same frame alone at the origin, for librsvg.
    MqliDocument one = doc::new_document(w, h);
    const io::mqli::Uuid one_layer = one.objects.front().id;
    io::mqli::MqliObject alone = doc::new_frame(0, 0, w, h, "Frame");
    const io::mqli::Uuid alone_id = alone.id;
    doc::insert_object(one, alone, one_layer);
    fill_frame(one, alone_id, 0, 0, w, h, shapes);
    auto svg = exporter::svg_document(one, {}, engine);
    if (!svg) std::abort();
    out.svgs.push_back(folder() / fmt::format("{}-{}.svg", name, f));
    std::ofstream(out.svgs.back(), std::ios::binary) << *svg;
  }
  const fs::path file = folder() / (name + ".mqli");
  std::ofstream(file, std::ios::binary) << io::mqli::encode_document(all);
  auto opened = app::session::Session::prepare_open(file, app::mqli_map::load::KeepFile::No);
  if (!opened) std::abort();
  out.document = opened->loaded.document;
  return out;
}

// Runs the peer under /usr/bin/time for its peak; its wall time is the
// iteration's time.
bool time_peer(benchmark::State& state, std::vector<std::string> args, double& peer_peak_mb) {
  base::process::Command command;
  command.program = "/usr/bin/time";
  command.args = {"-f", "%M"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  command.time_limit = std::chrono::minutes(10);
  const auto start = std::chrono::steady_clock::now();
  const auto ran = base::process::run(command);
  const auto end = std::chrono::steady_clock::now();
  if (!ran || !ran->success()) {
    state.SkipWithError((args.front() + " failed").c_str());
    return false;
  }
  state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  const std::size_t last = ran->err.find_last_of("0123456789");
  const std::size_t first = ran->err.find_last_not_of("0123456789", last);
  peer_peak_mb = std::max(peer_peak_mb, std::strtod(ran->err.c_str() + first + 1, nullptr) / 1024);
  return true;
}

const Fixture& png_fixture() {
  static const Fixture f = make_fixture("png", 1, 10000, 1000, 600);
  return f;
}

const Fixture& pdf_fixture() {
  static const Fixture f = make_fixture("pdf", 100, 100, 300, 200);
  return f;
}

// A frame of 10,000 shapes exported 10,000 pixels wide: drawn, encoded as
// PNG and saved.
void BM_ExportPng(benchmark::State& state) {
  (void)gtk_init_check();
  const Fixture& f = png_fixture();
  const model::PageId page = f.document.pages[0].id;
  const fs::path out = folder() / "ours.png";
  double peak = 0, render_s = 0, save_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    state.ResumeTiming();
    exporter::render::ExportContext context(f.document);
    const auto subject = exporter::subject::page_subject(f.document, page);
    const auto bounds = subject ? context.subject_bounds(*subject) : std::unexpected(subject.error());
    if (!bounds) {
      state.SkipWithError(bounds.error().message.c_str());
      break;
    }
    const double scale = double(state.range(0)) / (bounds->x1 - bounds->x0);
    const auto t0 = std::chrono::steady_clock::now();
    auto image = exporter::render::render_subject(context, *subject, false, scale);
    const auto t1 = std::chrono::steady_clock::now();
    if (!image || !exporter::encode::save_image(*image, exporter::ExportFormat::Png, 90, out)) {
      state.SkipWithError("the export failed");
      break;
    }
    render_s += std::chrono::duration<double>(t1 - t0).count();
    save_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    peak = std::max(peak, peak_mb());
  }
  state.counters["peak_mb"] = peak;
  state.counters["render_ms"] = 1000 * render_s / double(state.iterations());
  state.counters["encode_save_ms"] = 1000 * save_s / double(state.iterations());
}
BENCHMARK(BM_ExportPng)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RsvgConvertPng(benchmark::State& state) {
  const Fixture& f = png_fixture();
  const fs::path out = folder() / "peer.png";
  double peak = 0;
  for (auto _ : state) {
    if (!time_peer(state,
                   {"rsvg-convert", "-w", std::to_string(state.range(0)), "-o", out.string(),
                    f.svgs.front().string()},
                   peak))
      break;
  }
  state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_RsvgConvertPng)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100 frames of 100 shapes as one PDF of 100 pages.
void BM_ExportPdf(benchmark::State& state) {
  (void)gtk_init_check();
  const Fixture& f = pdf_fixture();
  const fs::path out = folder() / "ours.pdf";
  for (auto _ : state) {
    exporter::render::ExportContext context(f.document);
    auto subjects = exporter::subject::document_subjects(f.document);
    if (!subjects || subjects->size() != std::size_t(state.range(0))) {
      state.SkipWithError("the subjects are not the frames");
      break;
    }
    if (!exporter::pdf::export_pdf(context, *subjects, "Bench", out)) {
      state.SkipWithError("the export failed");
      break;
    }
  }
}
BENCHMARK(BM_ExportPdf)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RsvgConvertPdf(benchmark::State& state) {
  const Fixture& f = pdf_fixture();
  std::vector<std::string> args{"rsvg-convert", "-f", "pdf", "-o", (folder() / "peer.pdf").string()};
  for (const fs::path& svg : f.svgs) args.push_back(svg.string());
  double peak = 0;
  for (auto _ : state) {
    if (!time_peer(state, args, peak)) break;
  }
}
BENCHMARK(BM_RsvgConvertPdf)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// 50 frames at three scales as PNG; the counter gives the time with one
// encode worker over the time with the program's two.
double run_screens(const Fixture& f, std::size_t workers) {
  std::vector<exporter::screens::ScreensTarget> targets;
  for (const model::BoardInfo& b : f.document.board_infos(f.document.pages[0].id)) {
    targets.push_back({exporter::screens::ScreensTarget::Kind::Frame, b.id.value});
  }
  exporter::screens::ScreensOptions options;
  options.scales = {1, 2, 3};
  options.folder = folder() / fmt::format("screens-{}", workers);
  const auto start = std::chrono::steady_clock::now();
  exporter::screens::ScreensBatch batch(f.document, targets, options, nullptr, workers);
  while (batch.step()) {
  }
  const auto outcome = batch.finish();
  if (!outcome.failures.empty() || outcome.written.size() != 150) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExportScreens(benchmark::State& state) {
  (void)gtk_init_check();
  static const Fixture f = make_fixture("screens", 50, 100, 300, 200);
  double two = 0, one = 0;
  for (auto _ : state) {
    const double t = run_screens(f, 2);
    state.SetIterationTime(t);
    two += t;
    state.PauseTiming();
    one += run_screens(f, 1);
    state.ResumeTiming();
  }
  state.counters["speedup_over_one_worker"] = two > 0 ? one / two : 0;
}
BENCHMARK(BM_ExportScreens)->Name("BM_ExportScreens/50x3")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
