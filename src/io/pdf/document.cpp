#include "io/pdf/document.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "io/pdf/lexer.hpp"

namespace io::pdf {

namespace {

using K = PdfToken::Kind;

// A number token's value truncated to 64 bits; anything else gives `other`.
std::int64_t token_i64(const PdfToken& t, std::int64_t other) {
  return t.kind == K::Number ? saturate_i64(t.value) : other;
}

std::int64_t number_or(const PdfObject& v, std::int64_t other) {
  return v.as_integer_or(other);
}

// Integer or Real as an offset; a reference or anything else gives -1.
std::int64_t offset_value(const PdfObject& v) {
  return v.is_number() ? v.as_integer_or(-1) : -1;
}

// Keeps the nesting of reads in check on every way out.
class DepthGuard {
 public:
  explicit DepthGuard(std::int32_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::int32_t& depth_;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

PdfObject PdfDocument::resolve(const PdfObject& value) const {
  if (value.kind() == PdfObject::Kind::Reference) return get_object(value.ref().number);
  return value;
}

Resolver PdfDocument::resolver() const {
  return [this](const PdfObject& v) { return resolve(v); };
}

PdfObject PdfDocument::catalog() const {
  return resolve(trailer_.get("Root"));
}

DecodedStream PdfDocument::decode(const PdfObject& value) const {
  if (value.kind() != PdfObject::Kind::Stream) return {};
  return filters::decode_stream(value.dictionary(), value.bytes(), resolver());
}

std::vector<std::int32_t> PdfDocument::object_numbers() const {
  std::vector<std::int32_t> out;
  out.reserve(in_use_.size() + compressed_.size());
  for (const auto& [n, at] : in_use_) out.push_back(n);
  for (const auto& [n, at] : compressed_)
    if (!in_use_.contains(n)) out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

PdfObject PdfDocument::get_object(std::int32_t number) const {
  if (auto it = cache_.find(number); it != cache_.end()) return it->second;
  if (depth_ >= document::kMaxResolveDepth) return {};
  DepthGuard guard(depth_);
  // A read that comes back to this number meanwhile (a loop) finds null.
  cache_[number] = PdfObject{};
  PdfObject value;
  if (auto at = in_use_.find(number); at != in_use_.end()) {
    value = document::parse_object_at(
        *this, at->second > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? -1
                   : static_cast<std::int64_t>(at->second));
  } else if (auto c = compressed_.find(number); c != compressed_.end()) {
    value = read_compressed(c->second);
  }
  cache_[number] = value;
  return value;
}

PdfDocument::ObjectStream& PdfDocument::object_stream(std::int32_t number,
                                                      const PdfObject* known) const {
  if (auto it = objstm_.find(number); it != objstm_.end()) return *it->second;
  // Hostile files may hold many streams that each inflate to the filters'
  // limit: what is kept stays within a budget (streams let go are decoded
  // again when asked), and all decoding of object streams within a total.
  if (objstm_bytes_ >= document::kObjectStreamBudget) {
    objstm_.clear();
    objstm_bytes_ = 0;
  }
  auto os = std::make_unique<ObjectStream>();
  const PdfObject stream = known != nullptr ? *known : get_object(number);
  if (stream.kind() == PdfObject::Kind::Stream && objstm_inflated_ < document::kObjectStreamTotal) {
    ++objstm_decodes_;
    os->data = decode(stream).data;  // its notes are not the user's concern
    objstm_inflated_ += os->data.size();
    const PdfDictionary& d = stream.dictionary();
    os->count = number_or(resolve(d.get("N")), 0);
    os->first = number_or(resolve(d.get("First")), 0);
    os->usable = true;
  }
  // A nested read (an indirect Length) may have decoded it meanwhile.
  if (auto it = objstm_.find(number); it != objstm_.end()) return *it->second;
  while (!objstm_.empty() && objstm_bytes_ + os->data.size() > document::kObjectStreamBudget) {
    objstm_bytes_ -= objstm_.begin()->second->data.size();
    objstm_.erase(objstm_.begin());
  }
  objstm_bytes_ += os->data.size();
  return *objstm_.emplace(number, std::move(os)).first->second;
}

PdfObject PdfDocument::parse_value(lexer::PdfLexer& lex) const {
  // A sound file is read about three times over (the chain, then the
  // rebuild's two passes); object streams once.
  const std::uint64_t budget = 8 * (bytes_->size() + objstm_inflated_) + 16'777'216;
  if (parsed_bytes_ > budget) return {};
  const std::size_t start = lex.position();
  PdfObject value = lexer::parse_object(lex, 0);
  parsed_bytes_ += lex.position() - start + 1;
  return value;
}

PdfObject PdfDocument::read_compressed(CompressedAt at) const {
  ObjectStream& os = object_stream(at.stream, nullptr);
  if (!os.usable || os.count < 1 || at.index < 0 || at.index >= os.count) return {};
  // The header is read once, as far as the wanted index, and kept.
  lexer::PdfLexer lex(os.data, os.header_pos);
  while (!os.header_ended && static_cast<std::int64_t>(os.offsets.size()) <= at.index) {
    (void)lex.next_token();
    const PdfToken offset = lex.next_token();
    if (offset.kind == K::Eof) {
      os.header_ended = true;
      break;
    }
    os.offsets.push_back(saturate_i64(offset.value));
    if (static_cast<std::int64_t>(os.offsets.size()) >= os.count) os.header_ended = true;
  }
  os.header_pos = lex.position();
  if (static_cast<std::size_t>(at.index) >= os.offsets.size()) return {};
  const std::int64_t offset = os.offsets[static_cast<std::size_t>(at.index)];
  if (offset < 0) return {};
  const std::int64_t start = os.first > std::numeric_limits<std::int64_t>::max() - offset
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : os.first + offset;
  if (start < 0) return {};
  lexer::PdfLexer body(os.data, static_cast<std::size_t>(std::min<std::int64_t>(
                                    start, static_cast<std::int64_t>(os.data.size()))));
  return parse_value(body);
}

std::vector<PdfDictionary> PdfDocument::pages() const {
  std::vector<PdfDictionary> pages;
  const PdfObject root = catalog();
  if (!root.has_dictionary()) return pages;
  std::unordered_set<std::int32_t> visited;
  document::walk_page_tree(*this, root.dictionary().get("Pages"), {}, pages, visited, 0);
  return pages;
}

namespace document {

void merge_trailer(PdfDictionary& into, const PdfDictionary& section) {
  for (const auto& [key, value] : section.entries())
    if (!into.contains(key)) into.set(key, value);
}

PdfObject parse_object_at(const PdfDocument& doc, std::int64_t offset) {
  const std::string_view file = doc.bytes();
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= file.size()) return {};
  lexer::PdfLexer lex(file, static_cast<std::size_t>(offset));
  if (lex.next_token().kind != K::Number) return {};
  if (lex.next_token().kind != K::Number) return {};
  if (!lex.next_token().is_keyword("obj")) return {};
  PdfObject value = doc.parse_value(lex);
  const PdfToken next = lex.take();
  if (next.is_keyword("stream") && value.has_dictionary()) {
    const std::string_view data = read_stream_data(doc, lex.position(), value.dictionary());
    return PdfObject::stream(std::make_shared<const PdfDictionary>(value.dictionary()), doc.bytes_,
                             data);
  }
  return value;
}

std::string_view read_stream_data(const PdfDocument& doc, std::size_t after_keyword,
                                  const PdfDictionary& dict) {
  const std::string_view file = doc.bytes();
  std::size_t start = after_keyword;
  if (start < file.size() && file[start] == '\r') ++start;
  if (start < file.size() && file[start] == '\n') ++start;
  const PdfObject len = dict.get("Length");
  std::int64_t length = -1;
  if (len.is_number()) {
    length = len.as_integer_or(-1);
  } else if (len.kind() == PdfObject::Kind::Reference) {
    const PdfObject v = doc.get_object(len.ref().number);
    if (v.is_number()) length = v.as_integer_or(-1);
  }
  if (length >= 0 && static_cast<std::uint64_t>(length) <= file.size() - start) {
    lexer::PdfLexer lex(file, start + static_cast<std::size_t>(length));
    if (lex.next_token().is_keyword("endstream"))
      return file.substr(start, static_cast<std::size_t>(length));
  }
  std::size_t end = file.size();
  if (file.size() - start >= 9) {
    if (!doc.endstreams_found_) {
      doc.endstreams_found_ = true;
      for (std::size_t p = file.find("endstream"); p != std::string_view::npos;
           p = file.find("endstream", p + 1))
        doc.endstreams_.push_back(p);
    }
    auto it = std::lower_bound(doc.endstreams_.begin(), doc.endstreams_.end(), start);
    if (it != doc.endstreams_.end()) end = *it;
  }
  if (end > start && file[end - 1] == '\n') --end;
  if (end > start && file[end - 1] == '\r') --end;
  return file.substr(start, end - start);
}

SectionResult read_xref_section(PdfDocument& doc, std::uint64_t offset, std::int32_t depth,
                                std::vector<std::string>& notes) {
  const std::string_view file = doc.bytes();
  const auto file_size = static_cast<std::int64_t>(file.size());
  SectionResult result;
  lexer::PdfLexer lex(file, static_cast<std::size_t>(offset));
  PdfToken first = lex.next_token();
  if (first.is_keyword("xref")) {
    PdfToken candidate;
    for (;;) {
      PdfToken t = lex.next_token();
      if (t.kind != K::Number) {
        candidate = std::move(t);
        break;
      }
      const std::int64_t start = token_i64(t, 0);
      const PdfToken count_token = lex.next_token();
      if (count_token.kind != K::Number) {
        notes.emplace_back(kMalformedTableNote);
        candidate = lex.next_token();
        break;
      }
      const std::int64_t count = token_i64(count_token, 0);
      bool stopped = false;
      for (std::int64_t i = 0; i < count; ++i) {
        const PdfToken off = lex.next_token();
        (void)lex.next_token();
        const PdfToken type = lex.next_token();
        if (off.kind != K::Number) {
          candidate = lex.next_token();
          stopped = true;
          break;
        }
        if (type.is_keyword("f")) continue;
        const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(i)));
        if (doc.has_location(number)) continue;
        const std::int64_t at = token_i64(off, 0);
        doc.in_use_.emplace(number, static_cast<std::uint64_t>(at));
      }
      if (stopped) break;
    }
    PdfDictionary section;
    if (candidate.is_keyword("trailer")) {
      PdfObject t = doc.parse_value(lex);
      if (t.has_dictionary()) section = t.dictionary();
    }
    merge_trailer(doc.trailer_, section);
    const std::int64_t stm = offset_value(section.get("XRefStm"));
    if (stm >= 0 && stm < file_size && depth <= kMaxXrefNesting)
      (void)read_xref_section(doc, static_cast<std::uint64_t>(stm), depth + 1, notes);
    result.ok = true;
    result.prev = offset_value(section.get("Prev"));
    return result;
  }

  // A cross-reference stream.
  if (first.kind != K::Number) return result;
  if (lex.next_token().kind != K::Number) return result;
  if (!lex.next_token().is_keyword("obj")) return result;
  const PdfObject head = doc.parse_value(lex);
  if (!head.has_dictionary()) return result;
  const PdfDictionary& dict = head.dictionary();
  std::string_view raw;
  if (lex.take().is_keyword("stream")) raw = read_stream_data(doc, lex.position(), dict);
  DecodedStream decoded = filters::decode_stream(dict, raw, doc.resolver());
  for (std::string& n : decoded.notes) notes.push_back(std::move(n));

  std::array<std::int64_t, 3> w{};
  std::int64_t entry = 0;
  const PdfObject warr = dict.get("W");
  if (warr.kind() == PdfObject::Kind::Array && warr.array().size() > 2) {
    for (std::size_t i = 0; i < 3; ++i) {
      w[i] = std::clamp<std::int64_t>(warr.array()[i].as_integer_or(1), 0, 8);
      entry += w[i];
    }
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> subsections;
  const PdfObject index = dict.get("Index");
  if (index.kind() == PdfObject::Kind::Array) {
    const PdfArray& a = index.array();
    for (std::size_t i = 0; i + 1 < a.size(); i += 2)
      subsections.emplace_back(a[i].as_integer_or(0), a[i + 1].as_integer_or(0));
  } else {
    subsections.emplace_back(0, dict.get("Size").as_integer_or(0));
  }
  const std::string_view data = decoded.data;
  std::size_t pos = 0;
  auto field = [&](std::int64_t width, std::uint64_t fallback) {
    if (width == 0) return fallback;
    std::uint64_t v = 0;
    for (std::int64_t k = 0; k < width; ++k) v = (v << 8) | static_cast<unsigned char>(data[pos++]);
    return v;
  };
  if (entry > 0) {
    bool done = false;
    for (const auto& [first_number, count] : subsections) {
      for (std::int64_t i = 0; i < count && !done; ++i) {
        if (data.size() - pos < static_cast<std::size_t>(entry)) {
          done = true;
          break;
        }
        const std::uint64_t type = field(w[0], 1);
        const std::uint64_t f2 = field(w[1], 0);
        const std::uint64_t f3 = field(w[2], 0);
        const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(first_number) + static_cast<std::uint64_t>(i)));
        if (type == 1) {
          if (!doc.has_location(number)) doc.in_use_.emplace(number, f2);
        } else if (type == 2) {
          if (!doc.has_location(number))
            doc.compressed_.emplace(number,
                                    PdfDocument::CompressedAt{static_cast<std::int32_t>(f2),
                                                              static_cast<std::int32_t>(f3)});
        }
      }
      if (done) break;
    }
  }
  merge_trailer(doc.trailer_, dict);
  result.ok = true;
  result.prev = offset_value(dict.get("Prev"));
  return result;
}

void rebuild_by_scanning(PdfDocument& doc, std::vector<std::string>& notes) {
  notes.emplace_back(kRebuiltNote);
  doc.in_use_.clear();
  doc.compressed_.clear();
  doc.cache_.clear();
  doc.objstm_.clear();
  doc.objstm_bytes_ = 0;
  doc.objstm_inflated_ = 0;
  const std::string_view file = doc.bytes();

  // Object headers: "N G obj", found by stepping back from each "obj".
  for (std::size_t m = file.find("obj"); m != std::string_view::npos; m = file.find("obj", m + 3)) {
    std::size_t p = m;
    while (p > 0 && is_pdf_space(static_cast<unsigned char>(file[p - 1]))) --p;
    std::size_t g = p;
    while (g > 0 && is_digit(file[g - 1])) --g;
    if (g == p || g == 0) continue;  // no generation, or nothing before it
    std::size_t q = g;
    while (q > 0 && is_pdf_space(static_cast<unsigned char>(file[q - 1]))) --q;
    std::size_t s = q;
    while (s > 0 && is_digit(file[s - 1])) --s;
    if (s == q) continue;
    std::int64_t number = 0;
    for (std::size_t k = s; k < q; ++k) {
      number = number * 10 + (file[k] - '0');
      if (number > std::numeric_limits<std::int32_t>::max()) {
        number = 0;
        break;
      }
    }
    doc.in_use_.insert_or_assign(static_cast<std::int32_t>(number), static_cast<std::uint64_t>(s));
  }

  PdfDictionary scanned;
  if (std::size_t t = file.rfind("trailer"); t != std::string_view::npos) {
    lexer::PdfLexer lex(file, t + 7);
    PdfObject v = doc.parse_value(lex);
    if (v.has_dictionary()) scanned = v.dictionary();
  }

  std::vector<std::pair<std::int32_t, std::uint64_t>> sorted(doc.in_use_.begin(),
                                                             doc.in_use_.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::int32_t, PdfDocument::CompressedAt>> found;
  // The newest cross-reference stream's dictionary stands in for a trailer
  // the scan did not find: files written with such streams have no
  // "trailer" keyword, and their catalog often sits in an object stream.
  PdfObject newest_xref;
  std::uint64_t newest_xref_at = 0;
  for (const auto& [number, offset] : sorted) {
    const PdfObject v = parse_object_at(doc, static_cast<std::int64_t>(offset));
    if (v.kind() != PdfObject::Kind::Stream) continue;
    const PdfObject type = doc.resolve(v.dictionary().get("Type"));
    if (type.is_name("XRef") && (newest_xref.is_null() || offset >= newest_xref_at)) {
      newest_xref = v;
      newest_xref_at = offset;
    }
    if (!type.is_name("ObjStm")) continue;
    // Decoded once here and kept for the reads that follow.
    PdfDocument::ObjectStream& os = doc.object_stream(number, &v);
    lexer::PdfLexer lex(os.data, 0);
    for (std::int64_t k = 0; k < os.count; ++k) {
      const PdfToken num = lex.next_token();
      const PdfToken off = lex.next_token();
      if (off.kind == K::Eof) break;
      const double n =
          std::isnan(num.value) ? 0.0 : std::clamp(num.value, -2147483648.0, 2147483647.0);
      const auto obj = static_cast<std::int32_t>(n);
      if (doc.in_use_.contains(obj)) continue;
      found.emplace_back(obj, PdfDocument::CompressedAt{number, static_cast<std::int32_t>(k)});
    }
  }
  for (const auto& [number, at] : found) doc.compressed_.insert_or_assign(number, at);
  for (const std::string_view key : {"Root", "Encrypt", "Info", "ID"})
    if (!scanned.contains(key) && newest_xref.dictionary().contains(key))
      scanned.set(Bytes(key), newest_xref.dictionary().get(key));

  if (!scanned.contains("Root")) {
    for (const auto& [number, offset] : sorted) {
      const PdfObject v = parse_object_at(doc, static_cast<std::int64_t>(offset));
      if (v.has_dictionary() && doc.resolve(v.dictionary().get("Type")).is_name("Catalog")) {
        scanned.set("Root", PdfObject::reference(number, 0));
        break;
      }
    }
  }
  merge_trailer(doc.trailer_, scanned);
}

std::expected<PdfDocument, std::string> open(Bytes bytes, std::vector<std::string>& notes) {
  PdfDocument doc;
  doc.bytes_ = std::make_shared<const Bytes>(std::move(bytes));
  std::vector<std::string> local;
  const std::string_view file = doc.bytes();
  const auto size = static_cast<std::int64_t>(file.size());
  bool rebuild = true;
  if (std::size_t at = file.rfind("startxref"); at != std::string_view::npos) {
    lexer::PdfLexer lex(file, at + 9);
    const std::int64_t start = token_i64(lex.next_token(), -1);
    if (start >= 0 && start < size) {
      std::unordered_set<std::int64_t> seen{start};
      SectionResult section = read_xref_section(doc, static_cast<std::uint64_t>(start), 0, local);
      bool ok = section.ok;
      // Every section is read once, so the chain ends within the file's sections.
      while (ok && section.prev >= 0 && section.prev < size) {
        if (!seen.insert(section.prev).second) break;
        section = read_xref_section(doc, static_cast<std::uint64_t>(section.prev), 0, local);
        ok = section.ok;
      }
      rebuild = !ok || !doc.trailer_.contains("Root");
    }
  }
  if (rebuild) rebuild_by_scanning(doc, local);
  if (doc.trailer_.contains("Encrypt")) return std::unexpected(std::string(kPasswordProtected));
  if (!doc.catalog().has_dictionary()) return std::unexpected(std::string(kNoReadablePages));
  for (std::string& n : local) notes.push_back(std::move(n));
  return doc;
}

namespace {
constexpr std::array<std::string_view, 4> kInheritable = {"Resources", "MediaBox", "CropBox",
                                                          "Rotate"};
}  // namespace

void walk_page_tree(const PdfDocument& doc, const PdfObject& node, PdfDictionary inherited,
                    std::vector<PdfDictionary>& pages, std::unordered_set<std::int32_t>& visited,
                    std::int32_t depth) {
  // One frame per inner node being walked: its kids and the next to visit.
  struct Frame {
    PdfObject kids;
    std::size_t next = 0;
    PdfDictionary inherited;
    std::int32_t depth = 0;
  };
  std::vector<Frame> stack;
  // Visits one node; an inner node becomes a frame.
  auto visit = [&](const PdfObject& value, PdfDictionary attrs, std::int32_t d) {
    if (d > kMaxPageTreeDepth) return;
    const PdfObject resolved = doc.resolve(value);
    if (!resolved.has_dictionary()) return;
    const PdfDictionary& dict = resolved.dictionary();
    for (std::string_view key : kInheritable)
      if (dict.contains(key)) attrs.set(Bytes(key), dict.get(key));
    const PdfObject type = doc.resolve(dict.get("Type"));
    bool page = false;
    if (type.is_name("Pages"))
      page = false;
    else if (!dict.contains("Kids"))
      page = true;
    else
      page = type.is_name("Page");
    if (page) {
      PdfDictionary copy = dict;
      for (const auto& [key, v] : attrs.entries())
        if (!copy.contains(key)) copy.set(key, v);
      pages.push_back(std::move(copy));
      return;
    }
    stack.push_back(Frame{doc.resolve(dict.get("Kids")), 0, std::move(attrs), d});
  };
  visit(node, std::move(inherited), depth);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const PdfArray& kids = top.kids.array();
    if (top.next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    const PdfObject kid = kids[top.next++];
    if (kid.kind() == PdfObject::Kind::Reference && !visited.insert(kid.ref().number).second)
      continue;
    PdfDictionary attrs = top.inherited;
    const std::int32_t d = top.depth + 1;
    visit(kid, std::move(attrs), d);  // may grow the stack: `top` is not used after
  }
}

}  // namespace document
}  // namespace io::pdf
