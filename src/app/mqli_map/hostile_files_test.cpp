// Hostile files read by the programs themselves, each in a child process
// under prlimit (an address-space limit, so a runaway ends instead of
// taking the machine): the checker reads, writes and reads again, and the
// command tool opens and saves as the window does. Every one ends within
// ten seconds of processor time (the million-object files within a minute),
// is read or refused with a sentence, and peaks within 12 times its size
// above what the program takes for an empty document (all but the shapes
// marked, whose figures are printed).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "base/testing/test_paths.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/test_support.hpp"

namespace app::mqli_map {
namespace {

namespace fs = std::filesystem;
using io::mqli::testing::kSanitized;

// A hang is a run past this much processor time (prlimit's --cpu ends it
// with SIGXCPU): processor time, unlike the clock, does not grow with what
// else the machine runs. Sanitizers slow everything down.
constexpr int kCpuSeconds = kSanitized ? 100 : 10;
// The clock's backstop for a run that waits rather than computes.
constexpr std::chrono::seconds kWallBound{60 * kCpuSeconds};
// What a run may take above 12 times its file, for the allocator's noise.
constexpr double kNoise = 1 << 20;
// Far above every bounded run, far below the machine.
constexpr std::uint64_t kAddressSpace = std::uint64_t{8} << 30;

struct LimitedRun {
  std::optional<int> exit_code;
  bool timed_out = false;
  double peak_bytes = 0;  // resident, as /usr/bin/time reports it
  double cpu_seconds = 0;
  std::string out;
  std::string err;
};

LimitedRun run_limited(const fs::path& dir, const std::vector<std::string>& command,
                       int cpu_seconds = kCpuSeconds) {
  base::process::Command cmd;
  cmd.program = "/usr/bin/prlimit";
  // The sanitizers reserve terabytes of address space for their shadow.
  cmd.args.push_back(fmt::format("--cpu={}", cpu_seconds));
  if (!kSanitized) cmd.args.push_back(fmt::format("--as={}", kAddressSpace));
  const fs::path peak_file = dir / "peak";
  fs::remove(peak_file);
  for (const std::string& a : {std::string("--"), std::string("/usr/bin/time"), std::string("-f"),
                               std::string("%M %U %S"), std::string("-o"), peak_file.string()})
    cmd.args.push_back(a);
  cmd.args.insert(cmd.args.end(), command.begin(), command.end());
  cmd.time_limit = kWallBound;
  const auto r = base::process::run(cmd);
  EXPECT_TRUE(r) << base::process::message(r.error());
  if (!r) return {};
  LimitedRun run{r->exit_code, r->timed_out, 0, 0, r->out, r->err};
  // time's last line: the peak in KiB, user and system seconds (a line
  // before it names a signal).
  std::ifstream in(peak_file);
  std::string line;
  std::string last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  double kib = 0;
  double user = 0;
  double system = 0;
  std::istringstream fields(last);
  fields >> kib >> user >> system;
  run.peak_bytes = kib * 1024;
  run.cpu_seconds = user + system;
  return run;
}

const std::string kChecker = std::string(MQL_BINARY_DIR) + "/mqli-check";
const std::string kCommands = std::string(MQL_BINARY_DIR) + "/mql-commands";

std::string id(std::size_t n) {
  return fmt::format("00000000-0000-4000-8000-{:012x}", n);
}

constexpr std::string_view kHead =
    R"({"format":"marqueline","version":5,"width":10,"height":10,"artboardsListed":true,)";

// A layer, a main component of `depth` nested groups named with `name_bytes`
// bytes each, and `instances` instances of it.
void deep_component(std::ostream& out, int depth, std::size_t name_bytes, int instances) {
  out << kHead << R"("objects":[{"id":")" << id(1) << R"(","kind":"layer"},)";
  out << R"({"id":")" << id(2) << R"(","kind":"group","name":"Main","parent":")" << id(1)
      << R"(","component":{"placement":[1,0,0,1,0,0]}})";
  for (int d = 0; d < depth; ++d) {
    std::string name(name_bytes, 'n');
    const std::string tag = std::to_string(d);
    name.replace(0, tag.size(), tag);
    out << R"(,{"id":")" << id(100 + d) << R"(","kind":"group","name":")" << name
        << R"(","parent":")" << (d == 0 ? id(2) : id(100 + d - 1)) << R"("})";
  }
  for (int i = 0; i < instances; ++i)
    out << R"(,{"id":")" << id(1'000'000 + i) << R"(","kind":"group","name":"Use","parent":")"
        << id(1) << R"(","instance":{"master":")" << id(2)
        << R"(","placement":[1,0,0,1,0,0]}})";
  out << "]}";
}

// Components C0..Cn-1 on a layer, each but the last holding two instances
// of the next, and one instance of C0: 2^n layers once copied.
void component_chain(std::ostream& out, int n) {
  out << kHead << R"("objects":[{"id":")" << id(1) << R"(","kind":"layer"})";
  for (int k = 0; k < n; ++k) {
    const std::size_t main = 1000 + 10 * k;
    out << R"(,{"id":")" << id(main) << R"(","kind":"group","name":"C)" << k << R"(","parent":")"
        << id(1) << R"(","component":{"placement":[1,0,0,1,0,0]}})";
    if (k + 1 == n) continue;
    for (int j = 1; j <= 2; ++j)
      out << R"(,{"id":")" << id(main + j) << R"(","kind":"group","parent":")" << id(main)
          << R"(","instance":{"master":")" << id(main + 10) << R"(","placement":[1,0,0,1,0,0]}})";
  }
  out << R"(,{"id":")" << id(5) << R"(","kind":"group","parent":")" << id(1)
      << R"(","instance":{"master":")" << id(1000) << R"(","placement":[1,0,0,1,0,0]}}]})";
}

// Which programs a shape holds to 12 times its size.
enum Bound : std::uint8_t { kBoundNone = 0, kBoundChecker = 1, kBoundCommands = 2, kBoundBoth = 3 };

struct Shape {
  const char* name;
  std::function<void(std::ostream&)> write;
  // Not yet within 12 times its size for a program left out: files of tiny
  // objects, whose records and nodes take many times their text (the
  // checker holds two file models of them, the command tool a file model, a
  // document and the file model it saves), and a file under the reader's
  // floor of 32 MB of JSON values. Their figures are printed.
  Bound bounded = kBoundBoth;
  // The processor time it may take: opening and saving a million objects
  // as the window does takes longer than the hang bound.
  int cpu_seconds = kCpuSeconds;
};

std::vector<Shape> hostile_shapes() {
  const std::string layer = id(1);
  return {
      {"arrays nested to the depth limit",
       [](std::ostream& out) {
         const std::size_t inner = io::mqli::kMaxJsonDepth - 2;
         const std::string one = std::string(inner, '[') + std::string(inner, ']');
         out << kHead << R"("x":[)" << one;
         for (std::size_t n = one.size(); n < 20'000'000; n += one.size() + 1) out << ',' << one;
         out << "]}";
       }},
      {"a million groups",
       [layer](std::ostream& out) {
         out << kHead << R"("objects":[{"id":")" << layer << R"(","kind":"layer"})";
         for (std::size_t i = 0; i < 1'000'000; ++i)
           out << R"(,{"id":")" << id(i + 1000) << R"(","kind":"group","parent":")" << layer
               << R"("})";
         out << "]}";
       },
       kBoundChecker, 6 * kCpuSeconds},
      {"a million layers",
       [](std::ostream& out) {
         out << kHead << R"("objects":[)";
         for (std::size_t i = 0; i < 1'000'000; ++i)
           out << (i == 0 ? "" : ",") << R"({"id":")" << id(i + 1000) << R"(","kind":"layer"})";
         out << "]}";
       },
       kBoundNone, 6 * kCpuSeconds},
      {"unknown members of tiny containers",
       [layer](std::ostream& out) {
         out << kHead << R"("objects":[{"id":")" << layer << R"(","kind":"layer"})";
         std::string junk = R"([[],{},[[]],[{}]])";
         for (int i = 0; i < 6; ++i) junk = "[" + junk + "," + junk + "]";
         for (std::size_t i = 0; i < 20'000; ++i)
           out << R"(,{"id":")" << id(i + 1000) << R"(","kind":"group","parent":")" << layer
               << R"(","x":)" << junk << "}";
         out << "]}";
       }},
      {"100,000 pages",
       [layer](std::ostream& out) {
         out << kHead << R"("pages":[)";
         for (std::size_t i = 0; i < 100'000; ++i)
           out << (i == 0 ? "" : ",") << R"({"id":")" << id(i + 5'000'000) << R"(","name":"P"})";
         out << R"(],"objects":[)";
         for (std::size_t i = 0; i < 100'000; ++i)
           out << (i == 0 ? "" : ",") << R"({"id":")" << id(i + 1000)
               << R"(","kind":"layer","page":")" << id(i + 5'000'000) << R"("})";
         out << "]}";
       },
       kBoundChecker},
      {"100 instances of a deep component",
       [](std::ostream& out) { deep_component(out, 700, 1024, 100); }},
      {"a chain of components each holding two instances of the next",
       [](std::ostream& out) { component_chain(out, 64); }},
      {"a long list the piecewise reader gives up on late",
       [layer](std::ostream& out) {
         // Past the size read in pieces. The long member after the list
         // holds tiny arrays by the hundred thousand: while it is held, one
         // late object with more of them passes what a piece may take,
         // though the whole reader, which meets that member last, would
         // take the object.
         const auto tiny = [](std::size_t n) {
           std::string s = "[";
           for (std::size_t i = 0; i < n; ++i) s += i == 0 ? "[]" : ",[]";
           return s + "]";
         };
         out << kHead << R"("objects":[{"id":")" << layer << R"(","kind":"layer"})";
         for (std::size_t i = 0; i < 40'000; ++i)
           out << R"(,{"id":")" << id(i + 1000) << R"(","kind":"group","parent":")" << layer
               << R"(","name":"g"})";
         out << R"(,{"id":")" << id(999) << R"(","kind":"group","parent":")" << layer
             << R"(","x":)" << tiny(200'000) << "}";
         for (std::size_t i = 0; i < 10; ++i)
           out << R"(,{"id":")" << id(i + 900) << R"(","kind":"group","parent":")" << layer
               << R"("})";
         out << R"(],"tail":)" << tiny(560'000) << "}";
       },
       kBoundNone},
  };
}

TEST(HostileFiles, EveryShapeEndsReadOrRefusedWithinItsMemory) {
  io::mqli::testing::TempDir tmp;
  const fs::path file = tmp.path / "hostile.mqli";
  const fs::path saved = tmp.path / "saved.mqli";
  const auto commands = [&] {
    return std::vector<std::string>{kCommands, "gesture", "--tool", "pen", file.string(),
                                    saved.string()};
  };
  const auto checker = [&] { return std::vector<std::string>{kChecker, file.string()}; };

  // What each program takes for an empty document, for scale.
  {
    std::ofstream out(file, std::ios::binary);
    out << kHead << R"("objects":[{"id":")" << id(1) << R"(","kind":"layer"}]})";
  }
  const LimitedRun rest_check = run_limited(tmp.path, checker());
  const LimitedRun rest_commands = run_limited(tmp.path, commands());
  ASSERT_EQ(rest_check.exit_code, 0) << rest_check.out << rest_check.err;
  ASSERT_EQ(rest_commands.exit_code, 0) << rest_commands.out << rest_commands.err;

  // Each row as it comes, so that a failing shape still shows the rest.
  fmt::print("{:<64} {:>8} {:>9} {:>6} {:>6}  {}\n", "file / program",
                                  "MB", "peak+ MB", "ratio", "cpu s", "outcome");
  for (const Shape& shape : hostile_shapes()) {
    SCOPED_TRACE(shape.name);
    {
      std::ofstream out(file, std::ios::binary);
      shape.write(out);
      ASSERT_TRUE(out.good());
    }
    const auto size = static_cast<double>(fs::file_size(file));
    struct Program {
      const char* name;
      std::vector<std::string> command;
      const LimitedRun& at_rest;
      Bound bound;
    };
    for (const Program& program : {Program{"mqli-check", checker(), rest_check, kBoundChecker},
                                   Program{"mql-commands", commands(), rest_commands, kBoundCommands}}) {
      SCOPED_TRACE(program.name);
      const LimitedRun r = run_limited(tmp.path, program.command, shape.cpu_seconds);
      ASSERT_FALSE(r.timed_out) << "no end within the clock's bound";
      // SIGXCPU: past the processor-time bound.
      ASSERT_TRUE(r.exit_code.has_value()) << "stopped by a signal\n" << r.err;
      // Read and saved (0), or refused with one sentence (1); never
      // "changed by the round trip" (2) for want of memory.
      EXPECT_TRUE(*r.exit_code == 0 || *r.exit_code == 1) << *r.exit_code << "\n" << r.out;
      // Both print their verdict on standard output.
      const std::string& said = r.out;
      if (*r.exit_code == 1) {
        EXPECT_FALSE(said.empty()) << r.err;
        EXPECT_TRUE(said.ends_with(".\n") || said.find(": ") != std::string::npos) << said;
      }
      const double above = std::max(0.0, r.peak_bytes - program.at_rest.peak_bytes);
      const double ratio = above / size;
      const std::string outcome = *r.exit_code == 0 ? std::string("read")
                                                    : said.substr(0, said.find('\n'));
      fmt::print("{:<64} {:>8.2f} {:>9.1f} {:>6.2f} {:>6.2f}  {}\n",
                           fmt::format("{} / {}", shape.name, program.name), size / 1e6,
                           above / 1e6, ratio, r.cpu_seconds, outcome.substr(0, 110));
      // A sanitizer's shadow memory and quarantine are not the program's;
      // a megabyte covers the allocator's noise around a small file.
      if (!kSanitized) {
        EXPECT_GT(r.peak_bytes, 0) << "no peak reported";
        if ((shape.bounded & program.bound) != 0) {
          EXPECT_LE(above, 12.0 * size + kNoise) << outcome;
        }
      }
    }
  }
}

}  // namespace
}  // namespace app::mqli_map
