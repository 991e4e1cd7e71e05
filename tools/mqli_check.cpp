// mqli-check FILE: reads a .mqli document, prints why it was refused or what
// it holds, then writes it, reads the text back and compares the two file
// models. Any other file the window opens is opened as the window opens it
// (an import), its notes printed, and the file model it became is checked
// the same way; a PDF file prints its page list and notes.
//
// Exit codes: 0 the file was read and the round trip kept the file model;
// 1 the file was refused (or there was not enough memory to read it); 2 the
// round trip changed it; 64 wrong arguments; 66 the file could not be read:
// missing, not a regular file, or larger than the window opens.

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "app/session/session.hpp"
#include "io/import/runtime.hpp"
#include "io/import/table.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/encode.hpp"
#include "io/pdf/summary.hpp"

namespace {

using namespace io::mqli;

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kChanged = 2;
constexpr int kUsage = 64;
constexpr int kNoInput = 66;

std::string list_or_dash(const std::vector<std::string>& items) {
  if (items.empty()) return "-";
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

void print_summary(const MqliDecoded& d) {
  const MqliDocument& doc = d.document;
  std::array<std::size_t, 6> kinds{};
  for (const MqliObject& o : doc.objects) ++kinds[static_cast<std::size_t>(o.kind)];
  fmt::print("version {}{}\n", d.version, d.newer ? " (written by a newer Marqueline)" : "");
  fmt::print("requires: {}\n", list_or_dash(d.requires_));
  fmt::print("unknown features: {}\n", list_or_dash(d.unknown_features));
  fmt::print("size: {} x {}\n", doc.width, doc.height);
  fmt::print("objects: {} (layers {}, groups {}, paths {}, texts {}, images {}, frames {})\n",
             doc.objects.size(), kinds[0], kinds[1], kinds[2], kinds[3], kinds[4], kinds[5]);
  fmt::print("pages {}, artboards {}, guides {}, text styles {}, tokens {}, token modes {}\n",
             doc.pages.size(), doc.artboards.size(), doc.guides.size(), doc.text_styles.size(),
             doc.tokens.size(), doc.token_modes.size());
  std::vector<std::string> unknown;
  for (const auto& [key, value] : doc.extras) unknown.push_back(key);
  fmt::print("unknown top-level members: {}\n", list_or_dash(unknown));
}

template <class T>
std::string first_difference(std::string_view what, const std::vector<T>& a,
                             const std::vector<T>& b) {
  if (a.size() != b.size()) return fmt::format("{}: {} before, {} after", what, a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return fmt::format("{} #{}", what, i + 1);
  return {};
}

// Where two documents first differ, for the report.
std::string where_different(const MqliDocument& a, const MqliDocument& b) {
  if (auto d = first_difference("objects", a.objects, b.objects); !d.empty()) return d;
  if (auto d = first_difference("pages", a.pages, b.pages); !d.empty()) return d;
  if (auto d = first_difference("artboards", a.artboards, b.artboards); !d.empty()) return d;
  if (auto d = first_difference("guides", a.guides, b.guides); !d.empty()) return d;
  if (auto d = first_difference("text styles", a.text_styles, b.text_styles); !d.empty()) return d;
  if (auto d = first_difference("tokens", a.tokens, b.tokens); !d.empty()) return d;
  if (a.token_modes != b.token_modes || a.token_mode != b.token_mode) return "token modes";
  if (a.export_assets != b.export_assets) return "export assets";
  if (a.requires_ != b.requires_) return "required features";
  if (a.extras != b.extras) return "unknown top-level members";
  return "document settings";
}

// Writes the file model, reads it back and compares.
int round_trip(MqliDocument document, std::size_t read_size) {
  std::string written = encode_document(document);
  // The text grew by doubling: what it did not fill goes back before the
  // second model is read beside the first.
  written.shrink_to_fit();
  auto second = decode_document(written);
  if (!second && second.error().kind == DecodeErrorKind::OutOfMemory) {
    // Memory ran out, not the round trip: the file itself was read.
    fmt::print("round trip: {} back\n", message(second.error()));
    return kRefused;
  }
  if (!second) {
    fmt::print("round trip: the written text does not read back: {}\n", message(second.error()));
    return kChanged;
  }
  if (!(second->document == document)) {
    fmt::print("round trip: the file model changed ({})\n",
               where_different(document, second->document));
    return kChanged;
  }
  // Only the second model is written again.
  document = MqliDocument{};
  if (encode_document(second->document) != written) {
    fmt::print("round trip: writing the same file model twice gave different text\n");
    return kChanged;
  }
  fmt::print("round trip: same file model ({} bytes written, {} read)\n", written.size(),
             read_size);
  return kOk;
}

// A file of another format, opened as the window opens it.
// `note_prefix` starts each import note's line.
int check_import(const std::filesystem::path& path, std::string_view note_prefix = "note: ") {
  auto prepared = app::session::Session::prepare_open(path);
  if (!prepared) {
    fmt::print("not opened: {}\n", prepared.error());
    return kRefused;
  }
  for (const std::string& note : prepared->notes) fmt::print("{}{}\n", note_prefix, note);
  MqliDecoded imported;
  imported.document = prepared->loaded.base->file;
  print_summary(imported);
  // Checked as saved: a frame's outline follows from its box and is not
  // written, so the import's own model never equals what reads back.
  const std::string saved = encode_document(imported.document);
  auto reread = decode_document(saved);
  if (!reread) {
    fmt::print("the saved import does not read back: {}\n", message(reread.error()));
    return kChanged;
  }
  return round_trip(std::move(reread->document), saved.size());
}

// A PDF file: its page list and notes as the reader finds them.
int check_pdf(const std::filesystem::path& path) {
  auto read = io::import::read_file_limited(path, io::pdf::kMaxFileBytes);
  if (!read) {
    fmt::print(stderr, "{}\n", read.error());
    return kNoInput;
  }
  auto summary = io::pdf::summarize_file(io::pdf::Bytes(read->begin(), read->end()));
  std::vector<std::uint8_t>().swap(*read);
  if (!summary) {
    fmt::print("not opened: {}\n", summary.error());
    return kRefused;
  }
  fmt::print("{}", *summary);
  return kOk;
}

// Reads the file as the window opens it: a regular file, opened once,
// refused unread past the size limit.
int check(const std::filesystem::path& path) {
  if (io::import::lowercase_extension(path) == "pdf") {
    // The reader's page list first, then the file as the window opens it;
    // the import's notes carry their own prefix so the reader's stay apart.
    if (const int read = check_pdf(path); read != kOk) return read;
    fmt::print("as a document:\n");
    return check_import(path, "import note: ");
  }
  if (io::import::classify_path(path) != io::import::FileKind::Native) return check_import(path);
  const std::uint64_t limit = *io::import::import_limit("mqli");
  auto read = io::import::read_file_limited(path, limit);
  if (!read) {
    fmt::print(stderr, "{}\n", read.error());
    return kNoInput;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(read->data()), read->size());

  auto first = decode_document(bytes);
  // The text is not read again: its memory goes to the round trip.
  const std::size_t read_size = bytes.size();
  std::vector<std::uint8_t>().swap(*read);
  if (!first) {
    fmt::print("not a Marqueline document, or it is damaged: {}\n", message(first.error()));
    return kRefused;
  }
  print_summary(*first);
  return round_trip(std::move(first->document), read_size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mqli-check FILE\n", stderr);
    return kUsage;
  }
  const std::filesystem::path path = argv[1];
  try {
    return check(path);
  } catch (const std::bad_alloc&) {
    // What the window says when a file's reading ends abnormally.
    fmt::print("{}\n", io::import::file_error(path, std::string(io::import::kImportFailed)));
    return kRefused;
  }
}
