// Hostile and broken input: every case is refused with a reason or read, and
// what is read writes text that reads back. Nothing may crash or hang.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

#include "io/import/runtime.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/test_support.hpp"

namespace io::mqli {
namespace {

using testing::fixture;
using testing::read_file;

constexpr std::string_view kHead = R"({"format":"marqueline","version":5,"width":1,"height":1,)";

std::string with_member(std::string_view member) {
  return std::string(kHead) + std::string(member) + "}";
}

// Refused with a reason from the JSON reader.
void expect_json_refusal(std::string_view text, std::string_view contains = "") {
  const auto d = decode_document(text);
  ASSERT_FALSE(d) << text.substr(0, 200);
  EXPECT_EQ(d.error().kind, DecodeErrorKind::Json) << message(d.error());
  EXPECT_FALSE(message(d.error()).empty());
  if (contains.empty()) return;
  EXPECT_NE(message(d.error()).find(contains), std::string::npos) << message(d.error());
}

TEST(Hostile, DeepNestingIsRefusedWithoutRecursion) {
  const std::size_t n = 200000;
  expect_json_refusal(with_member("\"x\":" + std::string(n, '[') + std::string(n, ']')),
                      "nest more than 512 levels deep");
  std::string objects = "\"x\":";
  for (std::size_t i = 0; i < n; ++i) objects += "{\"a\":";
  objects += "1" + std::string(n, '}');
  expect_json_refusal(with_member(objects), "nest more than 512 levels deep");
  expect_json_refusal(std::string(n, '['), "nest more than 512 levels deep");
  expect_json_refusal(with_member("\"objects\":" + std::string(n, '[')),
                      "nest more than 512 levels deep");

  // Just inside the limit: read, written (recursively) and read again.
  const std::size_t inside = kMaxJsonDepth - 1;
  const std::string ok = std::string(kHead) + R"("objects":[)" + std::string(testing::kLayerA) +
                         R"(],"x":)" + std::string(inside - 1, '[') + std::string(inside - 1, ']') +
                         "}";
  const auto d = decode_document(ok);
  ASSERT_TRUE(d) << message(d.error());
  const auto again = decode_document(encode_document(d->document));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->document, d->document);
}

TEST(Hostile, EveryTruncationOfADocumentIsRefused) {
  const std::string full = read_file(fixture("unknown_members.mqli"));
  ASSERT_GT(full.size(), 1000u);
  EXPECT_EQ(message(decode_document("").error()), "the file is empty");
  for (std::size_t cut = 1; cut < full.size(); ++cut) {
    const auto d = decode_document(std::string_view(full).substr(0, cut));
    ASSERT_FALSE(d) << cut;
    ASSERT_EQ(d.error().kind, DecodeErrorKind::Json) << cut;
  }
}

TEST(Hostile, CutsInsideStringsAndEscapes) {
  const std::string cases[] = {
      with_member(R"("objects":[{"id":"0123)").substr(0, 72),
      std::string(kHead) + R"("s":"abc)",
      std::string(kHead) + R"("s":"abc\)",
      std::string(kHead) + R"("s":"abc\u)",
      std::string(kHead) + R"("s":"abc\u00)",
      std::string(kHead) + R"("s":"abc\ud83d)",
      std::string(kHead) + "\"s\":\"\xF0\x9F\x98",
  };
  for (const std::string& c : cases) expect_json_refusal(c);
  expect_json_refusal(std::string(kHead) + R"("s":"\ud83d"})", "");  // lone surrogate escape
  expect_json_refusal(std::string(kHead) + R"("s":"\x41"})", "");
}

TEST(Hostile, InvalidUtf8AnywhereIsRefused) {
  const std::string_view bad[] = {
      "\x80",              // lone continuation byte
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xE2\x82",  // cut short
  };
  for (const std::string_view b : bad) {
    expect_json_refusal(std::string(kHead) + "\"s\":\"a" + std::string(b) + "b\"}");
    expect_json_refusal(std::string(kHead) + "\"k" + std::string(b) + "\":1}");
    expect_json_refusal(std::string(kHead) + "\"s\":1" + std::string(b) + "}");
  }
  expect_json_refusal(std::string(kHead) +
                      "\"s\":\"a\x01"
                      "b\"}");  // raw control character
  expect_json_refusal(std::string(kHead) + "\"s\":1e99999}", "a number is too large");
  expect_json_refusal(std::string(kHead) + std::string("\"s\":1\0}", 8));
}

TEST(Hostile, ByteOrderMarkAndDuplicateKeys) {
  const std::string ok = with_member(R"("objects":[])");
  ASSERT_TRUE(decode_document(ok));
  expect_json_refusal("\xEF\xBB\xBF" + ok, "byte-order mark");
  expect_json_refusal(
      R"({"format":"marqueline","format":"marqueline","version":5,"width":1,"height":1})",
      R"(the key "format" occurs twice in one object (line 1, column 24))");
  expect_json_refusal(
      with_member(
          R"("objects":[{"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","kind":"group"}])"),
      R"(the key "kind")");
  expect_json_refusal(with_member(R"("x":{"a":[{"b":1,"c":{"d":0,"d":1}}]})"), R"(the key "d")");
  expect_json_refusal(with_member("\"x\":{\"\xF0\x9F\x98\x80\":1,\"\\ud83d\\ude00\":2}"),
                      "the key \"\xF0\x9F\x98\x80\"");
  // A long repeated key is cut in the reason.
  const std::string key(300, 'k');
  const auto d = decode_document(with_member("\"" + key + "\":1,\"" + key + "\":2"));
  ASSERT_FALSE(d);
  EXPECT_LT(message(d.error()).size(), 150u);
}

TEST(Hostile, MutatedDocumentsAreRefusedOrReadBackStably) {
  const std::string base = read_file(fixture("unknown_members.mqli"));
  std::mt19937 rng(99);
  int read_count = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string m = base;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % m.size();
      switch (rng() % 3) {
        case 0:
          m[at] = static_cast<char>(rng());
          break;
        case 1:
          m.erase(at, 1 + rng() % 8);
          break;
        default:
          m.insert(at, 1, "{}[]\",:0-e.\\tnu"[rng() % 16]);
      }
      if (m.empty()) m = "{";
    }
    const auto first = decode_document(m);
    if (!first) {
      ASSERT_FALSE(message(first.error()).empty());
      continue;
    }
    ++read_count;
    const std::string written = encode_document(first->document);
    const auto second = decode_document(written);
    ASSERT_TRUE(second) << message(second.error()) << "\n" << m;
    ASSERT_EQ(encode_document(second->document), written) << m;
  }
  EXPECT_GT(read_count, 0);
}

TEST(Decode, NulByteAfterTheDocumentIsRefused) {
  const std::string ok = read_file(fixture("v7.mqli"));
  ASSERT_TRUE(decode_document(ok));
  const std::string tail = ok + std::string("\0", 1) + ok;
  expect_json_refusal(tail, "unexpected NUL byte");
}

TEST(Decode, HugeArrayOfBadRecordsIsRefusedCheaply) {
  // Ten million zeros where object records belong: 20 MB of text that would
  // ask for gigabytes if the record count were trusted before the records.
  std::string text = std::string(kHead) + R"("objects":[)";
  constexpr std::size_t kCount = 10'000'000;
  text.reserve(text.size() + 2 * kCount + 2);
  for (std::size_t i = 0; i < kCount; ++i) text += i == 0 ? "0" : ",0";
  text += "]}";
  const auto d = decode_document(text);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, DecodeErrorKind::ObjectNoId);
  EXPECT_EQ(message(d.error()), "an object has no id");
}

TEST(Hostile, IdsChosenToShareOneHashValueRead) {
  // Half layers, half groups each inside a layer, so both the id and the
  // parent lookups see only such ids.
  constexpr std::size_t kLayers = 10'000;
  std::string text = std::string(kHead) + R"("objects":[)";
  std::string id;
  std::string parent;
  for (std::size_t i = 0; i < 2 * kLayers; ++i) {
    id.clear();
    io::fmt_uuid(testing::colliding_uuid(i), id);
    if (i != 0) text += ',';
    if (i < kLayers) {
      text += fmt::format(R"({{"id":"{}","kind":"layer"}})", id);
    } else {
      parent.clear();
      io::fmt_uuid(testing::colliding_uuid(i - kLayers), parent);
      text += fmt::format(R"({{"id":"{}","kind":"group","parent":"{}"}})", id, parent);
    }
  }
  text += "]}";
  const auto d = decode_document(text);
  ASSERT_TRUE(d) << message(d.error());
  const auto& objects = d->document.objects;
  ASSERT_EQ(objects.size(), 2 * kLayers);
  EXPECT_EQ(objects.back().id, testing::colliding_uuid(2 * kLayers - 1));
  EXPECT_EQ(objects.back().parent, testing::colliding_uuid(kLayers - 1));
}

// Peak memory and time of reading a file the way the window does, in a
// child process of its own.
struct ReadRun {
  int status = -1;         // the child's wait status
  std::string outcome;     // "read" or the refusal
  double peak_bytes = 0;   // the child's peak resident memory
  double seconds = 0;
};

ReadRun read_in_child(const std::filesystem::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string line;
    try {
      const auto bytes = io::import::read_file_limited(file, *io::import::import_limit("mqli"));
      if (!bytes) {
        line = bytes.error();
      } else {
        const auto d = decode_document(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        line = d ? "read" : message(d.error());
      }
    } catch (const std::bad_alloc&) {
      line = "out of memory";
    }
    [[maybe_unused]] const auto n = ::write(fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  ReadRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    run.outcome.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &run.status, 0, &usage) != pid) return {};
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024;
  return run;
}

TEST(Hostile, MemoryAndTimeAreBoundedByTheFile) {
  testing::TempDir tmp;
  constexpr std::size_t k100MB = 100'000'000;
  constexpr std::string_view kLayerId = "00000000-0000-4000-8000-0000000000aa";
  using Writer = std::function<void(std::ostream&)>;
  struct Shape {
    const char* name;
    Writer write;
    // The small document is the process itself, not its reading.
    bool bounded = true;
  };
  const std::string head(kHead);
  const Shape shapes[] = {
      // The child's own memory before it reads anything, for scale.
      {"a small document", [&](std::ostream& out) { out << head << R"("objects":[]})"; }, false},
      {"arrays nested to the depth limit",
       [&](std::ostream& out) {
         // The top object and "x" take two levels; each element the rest.
         const std::size_t inner = kMaxJsonDepth - 2;
         const std::string one = std::string(inner, '[') + std::string(inner, ']');
         out << head << R"("x":[)" << one;
         for (std::size_t n = one.size(); n < k100MB; n += one.size() + 1) out << ',' << one;
         out << "]}";
       }},
      {"ten million tiny objects",
       [&](std::ostream& out) {
         out << head << R"("objects":[{})";
         for (std::size_t i = 1; i < 10'000'000; ++i) out << ",{}";
         out << "]}";
       }},
      {"ten million tiny objects, unknown",
       [&](std::ostream& out) {
         out << head << R"("x":[{})";
         for (std::size_t i = 1; i < 10'000'000; ++i) out << ",{}";
         out << "]}";
       }},
      {"a million groups",
       [&](std::ostream& out) {
         out << head << R"("objects":[{"id":")" << kLayerId << R"(","kind":"layer"})";
         for (std::size_t i = 0; i < 1'000'000; ++i)
           out << fmt::format(R"(,{{"id":"00000000-0000-4000-8000-{:012x}","kind":"group",)"
                              R"("parent":"{}"}})",
                              i + 1000, kLayerId);
         out << "]}";
       }},
      {"a text object of 50 MB",
       [&](std::ostream& out) {
         out << head << R"("objects":[{"id":")" << kLayerId << R"(","kind":"layer"},)"
             << R"({"id":"00000000-0000-4000-8000-0000000000ab","kind":"text",)"
             << R"("parent":")" << kLayerId << R"(","text":{"string":")"
             << std::string(k100MB / 2, 'a') << R"("}}]})";
       }},
      {"a 100 MB string",
       [&](std::ostream& out) { out << head << R"("x":")" << std::string(k100MB, 'a') << R"("})"; }},
      {"a 100 MB key",
       [&](std::ostream& out) { out << head << '"' << std::string(k100MB, 'k') << R"(":1})"; }},
  };
  std::string table = fmt::format("{:<36} {:>8} {:>8} {:>6} {:>7}  {}\n", "file", "MB",
                                  "peak MB", "ratio", "seconds", "outcome");
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto file = tmp.path / "hostile.mqli";
    {
      std::ofstream out(file, std::ios::binary);
      shape.write(out);
      ASSERT_TRUE(out.good());
    }
    const auto size = static_cast<double>(std::filesystem::file_size(file));
    const ReadRun r = read_in_child(file);
    std::filesystem::remove(file);
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    ASSERT_FALSE(r.outcome.empty());
    EXPECT_NE(r.outcome, "out of memory");
    const double ratio = r.peak_bytes / size;
    table += fmt::format("{:<36} {:>8.1f} {:>8.1f} {:>6.2f} {:>7.2f}  {}\n", shape.name, size / 1e6,
                         r.peak_bytes / 1e6, ratio, r.seconds, r.outcome.substr(0, 80));
    // A sanitizer's shadow memory and quarantine are not the reader's.
    if (shape.bounded && !testing::kSanitized) {
      EXPECT_LE(ratio, 12.0);
    }
  }
  std::fputs(table.c_str(), stdout);
}

// The straightforward form of the run normalisation, position by position.
std::vector<MqliRun> reference_runs(const MqliText& t) {
  const auto n = static_cast<std::int64_t>(utf16_length(t.string));
  std::vector<MqliCharStyle> styles(static_cast<std::size_t>(n), t.character);
  for (const MqliRun& r : t.runs)
    for (std::int64_t p = std::max<std::int64_t>(r.start, 0);
         p < std::min<std::int64_t>(n, std::int64_t{r.start} + r.length); ++p)
      styles[static_cast<std::size_t>(p)] = r.style;
  std::vector<MqliRun> out;
  for (std::int64_t p = 0; p < n; ++p) {
    const MqliCharStyle& s = styles[static_cast<std::size_t>(p)];
    if (s == t.character) continue;
    if (!out.empty() && out.back().start + out.back().length == p && out.back().style == s) {
      ++out.back().length;
    } else {
      out.push_back({static_cast<std::int32_t>(p), 1, s});
    }
  }
  return out;
}

TEST(Hostile, RunNormalisationMatchesTheDirectFormAndStaysLinear) {
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    MqliText t;
    t.string = std::string(rng() % 40, 'x');
    const int runs = static_cast<int>(rng() % 8);
    for (int i = 0; i < runs; ++i) {
      MqliCharStyle s;
      s.size = 24 + static_cast<double>(rng() % 3);  // 24 is the base size
      t.runs.push_back({static_cast<std::int32_t>(rng() % 50) - 5,
                        static_cast<std::int32_t>(rng() % 30) - 3, s});
    }
    const std::vector<MqliRun> expected = reference_runs(t);
    t.normalize();
    ASSERT_EQ(t.runs, expected) << round;
  }

  // Many runs over one long string: the later run wins everywhere.
  MqliText big;
  big.string = std::string(200000, 'a');
  for (int i = 0; i < 20000; ++i) {
    MqliCharStyle s;
    s.size = 10 + i % 7;
    big.runs.push_back({0, 200000, s});
  }
  big.normalize();
  ASSERT_EQ(big.runs.size(), 1u);
  EXPECT_EQ(big.runs[0].length, 200000);
  EXPECT_EQ(big.runs[0].style.size, 10 + 19999 % 7);
}

}  // namespace
}  // namespace io::mqli
