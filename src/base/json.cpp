#include "base/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <simdjson.h>

#include "base/utf8.hpp"

namespace base::json {

using nlohmann::json;

namespace {

// Takes a streamed element and says how many bytes of it the caller keeps.
using ElementSink = std::function<std::size_t(json&)>;

constexpr std::string_view kNulByte = "unexpected NUL byte";

// Counts the bytes the lexer has taken, so that events the grammar raises
// (a container opening, a key) can be placed in the text.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, std::size_t* reads) : p_(p), reads_(reads) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    ++*reads_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  std::size_t* reads_;
};

void append_pointer_token(std::string& out, std::string_view token) {
  out += '/';
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
}

// Builds the value from SAX events without recursion.
class Builder {
 public:
  Builder(std::string_view text, const ParseOptions& opts, const std::size_t& reads,
          std::vector<std::string>* duplicates, std::size_t held = 0)
      : text_(text), opts_(opts), reads_(reads), duplicates_(duplicates), held_(held) {}

  // Hands each element of the top-level member `member` to `sink` instead of
  // keeping it.
  void stream(std::string_view member, const ElementSink* sink) {
    stream_member_ = member;
    sink_ = sink;
  }

  json take_value() { return std::move(root_); }
  std::optional<JsonError>& error() { return error_; }

  // --- the SAX interface ---
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) {
    // Only "-0" reaches here as zero: non-negative integers come as unsigned.
    if (v == 0) return put(-0.0);
    return put(v);
  }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) {
    mark();
    if (!hold(kStringBytes + heap_chars(v.size()))) return false;
    // The lexer's buffer grows by doubling: a long string taken over whole
    // would keep up to twice its bytes for as long as the document lives.
    if (v.capacity() - v.size() > 4096 && v.capacity() / 5 > v.size() / 4) {
      return put_marked(std::string(v));
    }
    return put_marked(std::move(v));
  }
  bool binary(json::binary_t&) { return false; }  // never raised for JSON text

  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() {
    frames_.pop_back();
    return completed();
  }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() {
    frames_.pop_back();
    return completed();
  }

  bool key(std::string& k) {
    if (!hold(kMemberBytes + heap_chars(k.size()))) return false;
    Frame& f = frames_.back();
    const bool repeated = f.value->contains(k);
    if (repeated) {
      std::string path = container_path();
      append_pointer_token(path, k);
      if (opts_.refuse_duplicate_keys) {
        error_ = JsonError{JsonErrorKind::DuplicateKey, key_start(), k, std::move(path)};
        return false;
      }
      if (duplicates_ != nullptr) duplicates_->push_back(std::move(path));
    }
    f.slot = &(*f.value)[k];
    f.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    error_ = to_error(position, last_token, ex);
    return false;
  }

 private:
  struct Frame {
    json* value;            // the open array or object
    json* slot = nullptr;   // object: where the current key's value goes
    std::string key;        // object: the current key
    std::size_t count = 0;  // array: elements so far
    bool streamed = false;  // array: elements go to the sink
    std::size_t held_before_element = 0;  // streamed: what the value held before
  };

  // Stores a value where the grammar puts it and returns where it landed.
  template <class V>
  json* place(V&& v) {
    if (frames_.empty()) {
      root_ = std::forward<V>(v);
      return &root_;
    }
    Frame& f = frames_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::forward<V>(v));
      ++f.count;
      return &f.value->back();
    }
    *f.slot = std::forward<V>(v);  // on a repeated key the last value wins
    return f.slot;
  }
  template <class V>
  bool put(V&& v) {
    mark();
    return put_marked(std::forward<V>(v));
  }
  template <class V>
  bool put_marked(V&& v) {
    if (!frames_.empty() && frames_.back().value->is_array() && !hold(kElementBytes)) return false;
    place(std::forward<V>(v));
    return completed();
  }

  // A value starts: an element of the streamed array gives back what it
  // held once it leaves.
  void mark() {
    if (!frames_.empty() && frames_.back().streamed) frames_.back().held_before_element = held_;
  }

  // A value just ended: an element of the streamed array leaves for the sink.
  bool completed() {
    if (frames_.empty() || !frames_.back().streamed) return true;
    json::array_t& elements = frames_.back().value->get_ref<json::array_t&>();
    const std::size_t kept = (*sink_)(elements.back());
    elements.pop_back();
    held_ = frames_.back().held_before_element;
    return hold(kept);
  }

  // Rough heap bytes of what the value holds, as glibc's allocator rounds
  // them: a container's own record, an array slot (twice, for the growth
  // reserve), an object member's tree node, a string's record.
  static constexpr std::size_t kContainerBytes = 64;
  static constexpr std::size_t kElementBytes = 32;
  static constexpr std::size_t kMemberBytes = 96;
  static constexpr std::size_t kStringBytes = 48;
  // Characters past the short-string buffer live on the heap.
  static std::size_t heap_chars(std::size_t n) { return n > 15 ? n + 1 : 0; }

  bool hold(std::size_t bytes) {
    held_ += bytes;
    if (opts_.max_value_bytes == 0 || held_ <= opts_.max_value_bytes) return true;
    error_ = JsonError{JsonErrorKind::TooLarge, reads_ == 0 ? 0 : reads_ - 1, {}, {}};
    return false;
  }

  bool open(json&& container) {
    if (frames_.size() >= opts_.max_depth) {
      error_ = JsonError{JsonErrorKind::TooDeep, reads_ - 1, {}, {}};
      return false;
    }
    mark();
    const bool in_array = !frames_.empty() && frames_.back().value->is_array();
    if (!hold(kContainerBytes + (in_array ? kElementBytes : 0))) return false;
    const bool streamed = sink_ != nullptr && container.is_array() && frames_.size() == 1 &&
                          frames_[0].value->is_object() && frames_[0].key == stream_member_;
    json* p = place(std::move(container));
    frames_.push_back(Frame{p, nullptr, {}, 0, streamed});
    return true;
  }

  // JSON Pointer of the innermost open container.
  std::string container_path() const {
    std::string path;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (f.value->is_array()) {
        path += fmt::format("/{}", f.count - 1);
      } else {
        append_pointer_token(path, f.key);
      }
    }
    return path;
  }

  // The key's closing quote is the last byte read; its opening quote is the
  // nearest earlier quote not escaped by an odd run of backslashes.
  std::size_t key_start() const {
    std::size_t i = reads_ - 1;
    while (i > 0) {
      --i;
      if (text_[i] != '"') continue;
      std::size_t slashes = 0;
      while (slashes < i && text_[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return 0;
  }

  JsonError to_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) const {
    // The lexer counts the end of input as a byte read.
    const bool at_end = position > text_.size();
    const std::size_t offset = position == 0 ? 0 : std::min(position - 1, text_.size());
    if (ex.id == 406) {  // a number no double can hold
      const std::size_t start = position >= last_token.size() ? position - last_token.size() : 0;
      return JsonError{JsonErrorKind::NumberTooLarge, start, last_token, {}};
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 6:
    //  syntax error while parsing value - invalid literal; last read: '...'"
    // keeps what went wrong, dropping the raw bytes read (maybe not UTF-8).
    std::string_view what = ex.what();
    if (const auto dash = what.find(" - "); dash != std::string_view::npos)
      what.remove_prefix(dash + 3);
    if (const auto last = what.find("; last read: '"); last != std::string_view::npos)
      what = what.substr(0, last);
    if (at_end && text_.find_first_not_of(" \t\n\r") == std::string_view::npos)
      return JsonError{JsonErrorKind::Empty, offset, {}, {}};
    return JsonError{at_end ? JsonErrorKind::UnexpectedEnd : JsonErrorKind::Syntax,
                     offset,
                     std::string(what),
                     {}};
  }

  std::string_view text_;
  const ParseOptions& opts_;
  const std::size_t& reads_;
  std::vector<std::string>* duplicates_;
  std::string_view stream_member_;
  const ElementSink* sink_ = nullptr;
  json root_;
  std::vector<Frame> frames_;
  std::optional<JsonError> error_;
  std::size_t held_ = 0;
};

// What the value being built holds, estimated as the reader below does.
// Rough heap bytes as glibc's allocator rounds them.
struct Budget {
  static constexpr std::size_t kContainerBytes = 64;
  static constexpr std::size_t kElementBytes = 32;
  static constexpr std::size_t kMemberBytes = 96;
  static constexpr std::size_t kStringBytes = 48;
  static std::size_t heap_chars(std::size_t n) { return n > 15 ? n + 1 : 0; }
};

// Past a few megabytes the index and tape, two or three times the text in
// fresh pages, cost more to fault in than the full reader spends reading:
// that reader streams and holds only the value. Pieces of a large text read
// on their own are bound alike.
constexpr std::size_t kLargePiece = 4u << 20;

// Could the text hold the number -0, which the fast parser reads as the
// integer 0? A number starts after white space, '[', ',' or ':' or at the
// start; a match inside a string only costs the slower reader.
bool may_hold_minus_zero(std::string_view text) {
  std::size_t at = 0;
  while (true) {
    const void* p = std::memchr(text.data() + at, '-', text.size() - at);
    if (p == nullptr) return false;
    const auto i = static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
    at = i + 1;
    if (i + 1 >= text.size() || text[i + 1] != '0') continue;
    if (i > 0 && std::string_view(" \t\n\r[,:").find(text[i - 1]) == std::string_view::npos)
      continue;
    if (i + 2 < text.size() && (text[i + 2] == '.' || text[i + 2] == 'e' || text[i + 2] == 'E'))
      continue;
    return true;
  }
}

// The fast reader: simdjson's validating parser, then a walk of its tape
// without recursion into the value. It gives up (none) wherever the text is
// not plain accepted JSON, or where a refusal or a repeated key needs the
// full reader's offsets and paths; the caller then reads the text with that
// reader, so refusals, number forms and reports stay one reader's.
std::optional<json> fast_parse(simdjson::dom::parser& parser, std::string_view text,
                               const ParseOptions& opts, bool duplicates_wanted,
                               std::string_view member, const ElementSink* sink,
                               std::size_t largest, std::size_t readable_after = 0,
                               std::size_t* held_out = nullptr, bool minus_zero_ruled_out = false) {
  if (!opts.fast_reader || text.empty() || text.size() > largest ||
      (!minus_zero_ruled_out && may_hold_minus_zero(text)))
    return std::nullopt;
  // The parser reads up to SIMDJSON_PADDING bytes past the end; where those
  // bytes are the caller's or within the text's last page that is safe,
  // else it reads a padded copy.
  const auto last = reinterpret_cast<std::uintptr_t>(text.data()) + text.size() - 1;
  constexpr std::uintptr_t kPage = 4096;
  const bool padded = readable_after >= simdjson::SIMDJSON_PADDING ||
                      last / kPage == (last + simdjson::SIMDJSON_PADDING) / kPage;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS)
    return std::nullopt;

  using simdjson::dom::element_type;
  struct Frame {
    json* value;
    simdjson::dom::array::iterator a_it{}, a_end{};
    simdjson::dom::object::iterator o_it{}, o_end{};
    bool is_object = false;
    bool streamed = false;            // array: elements go to the sink
    bool element_of_streamed = false;  // an element of the streamed array
  };
  std::vector<Frame> frames;
  std::size_t held = 0;
  std::size_t held_before_element = 0;
  const auto hold = [&](std::size_t bytes) {
    held += bytes;
    return opts.max_value_bytes == 0 || held <= opts.max_value_bytes;
  };
  json result;
  // Puts one element's value in place: a scalar now, a container as a new
  // frame. False gives up.
  std::string_view current_key;
  const auto visit = [&](simdjson::dom::element e, json* slot, bool in_array) -> bool {
    switch (e.type()) {
      case element_type::ARRAY:
      case element_type::OBJECT: {
        if (frames.size() >= opts.max_depth) return false;
        if (!hold(Budget::kContainerBytes + (in_array ? Budget::kElementBytes : 0))) return false;
        Frame f;
        f.value = slot;
        if (e.type() == element_type::ARRAY) {
          *slot = json::array();
          const simdjson::dom::array a(e);
          f.a_it = a.begin();
          f.a_end = a.end();
          f.streamed = sink != nullptr && frames.size() == 1 && frames[0].is_object &&
                       current_key == member;
        } else {
          *slot = json::object();
          const simdjson::dom::object o(e);
          f.o_it = o.begin();
          f.o_end = o.end();
          f.is_object = true;
        }
        frames.push_back(f);
        return true;
      }
      case element_type::STRING: {
        const std::string_view v(e);
        if (!hold(Budget::kStringBytes + Budget::heap_chars(v.size()))) return false;
        if (in_array && !hold(Budget::kElementBytes)) return false;
        *slot = std::string(v);
        return true;
      }
      case element_type::INT64: {
        if (in_array && !hold(Budget::kElementBytes)) return false;
        const std::int64_t v(e);
        if (v >= 0) {
          *slot = static_cast<json::number_unsigned_t>(v);
        } else {
          *slot = v;
        }
        return true;
      }
      case element_type::UINT64:
        if (in_array && !hold(Budget::kElementBytes)) return false;
        *slot = std::uint64_t(e);
        return true;
      case element_type::DOUBLE:
        if (in_array && !hold(Budget::kElementBytes)) return false;
        *slot = double(e);
        return true;
      case element_type::BOOL:
        if (in_array && !hold(Budget::kElementBytes)) return false;
        *slot = bool(e);
        return true;
      case element_type::NULL_VALUE:
        if (in_array && !hold(Budget::kElementBytes)) return false;
        *slot = nullptr;
        return true;
    }
    return false;
  };

  if (!visit(root, &result, false)) return std::nullopt;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.is_object && f.o_it != f.o_end) {
      const simdjson::dom::key_value_pair kv = *f.o_it;
      ++f.o_it;
      if (!hold(Budget::kMemberBytes + Budget::heap_chars(kv.key.size()))) return std::nullopt;
      auto& members = f.value->get_ref<json::object_t&>();
      auto [it, inserted] = members.try_emplace(std::string(kv.key));
      // A repeated key: the full reader refuses it or reports where.
      if (!inserted) {
        if (opts.refuse_duplicate_keys || duplicates_wanted) return std::nullopt;
        it->second = nullptr;  // the last value wins
      }
      current_key = kv.key;
      if (!visit(kv.value, &it->second, false)) return std::nullopt;
      continue;
    }
    if (!f.is_object && f.a_it != f.a_end) {
      const simdjson::dom::element e = *f.a_it;
      ++f.a_it;
      const bool streamed = f.streamed;
      if (streamed) held_before_element = held;
      auto& elements = f.value->get_ref<json::array_t&>();
      elements.emplace_back();
      const std::size_t depth = frames.size();
      if (!visit(e, &elements.back(), true)) return std::nullopt;
      if (frames.size() > depth) {
        frames.back().element_of_streamed = streamed;  // leaves when it closes
      } else if (streamed) {
        const std::size_t kept = (*sink)(elements.back());
        elements.pop_back();
        held = held_before_element;
        if (!hold(kept)) return std::nullopt;
      }
      continue;
    }
    // The container is complete; an element of the streamed list leaves now.
    const bool leaves = f.element_of_streamed;
    frames.pop_back();
    if (leaves) {
      auto& elements = frames.back().value->get_ref<json::array_t&>();
      const std::size_t kept = (*sink)(elements.back());
      elements.pop_back();
      held = held_before_element;
      if (!hold(kept)) return std::nullopt;
    }
  }
  if (held_out != nullptr) *held_out = held;
  return result;
}

std::expected<json, JsonError> parse_impl(std::string_view text, const ParseOptions& opts,
                                          std::vector<std::string>* duplicates,
                                          std::string_view member = {},
                                          const ElementSink* sink = nullptr,
                                          const std::function<void(std::size_t)>* count = nullptr,
                                          const SplitSink* split = nullptr);

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Just past the closing quote of the string opening at `at`.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at) {
  std::size_t from = at + 1;
  while (true) {
    const void* q = std::memchr(text.data() + from, '"', text.size() - from);
    if (q == nullptr) return std::nullopt;
    const auto i = static_cast<std::size_t>(static_cast<const char*>(q) - text.data());
    // Each backslash run is counted once, by the quote that ends it.
    std::size_t slashes = 0;
    while (i - slashes > at + 1 && text[i - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) return i + 1;
    from = i + 1;
  }
}

// Is the '-' at `at`, outside any string, the start of the integer -0?
// (Not an exponent's sign: "1e-0" is a float either way.)
bool starts_minus_zero(std::string_view text, std::size_t at) {
  if (at > 0 && (text[at - 1] == 'e' || text[at - 1] == 'E')) return false;
  if (at + 1 >= text.size() || text[at + 1] != '0') return false;
  return at + 2 >= text.size() ||
         (text[at + 2] != '.' && text[at + 2] != 'e' && text[at + 2] != 'E');
}

// Just past the value starting at `at`, found by its quotes and brackets
// without reading it: none where the text plainly holds no value there. What
// lies between is checked when the value is read. `minus_zero` is set where
// the value may hold the number -0.
std::optional<std::size_t> value_end(std::string_view text, std::size_t at, bool& minus_zero) {
  if (at >= text.size()) return std::nullopt;
  const char first = text[at];
  if (first == '"') return string_end(text, at);
  if (first == '{' || first == '[') {
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      switch (text[i]) {
        case '"': {
          const auto end = string_end(text, i);
          if (!end) return std::nullopt;
          i = *end - 1;
          break;
        }
        case '{':
        case '[':
          ++depth;
          break;
        case '}':
        case ']':
          if (--depth == 0) return i + 1;
          break;
        case '-':
          minus_zero = minus_zero || starts_minus_zero(text, i);
          break;
        default:
          break;
      }
    }
    return std::nullopt;
  }
  if (first == '-') minus_zero = minus_zero || starts_minus_zero(text, at);
  std::size_t i = at;
  while (i < text.size() && !is_space(text[i]) && text[i] != ',' && text[i] != ']' &&
         text[i] != '}' && text[i] != '{' && text[i] != '[' && text[i] != '"')
    ++i;
  if (i == at) return std::nullopt;
  return i;
}

// Reads the elements of a streamed list ahead of the calling thread, block
// by block on worker threads, each with its own parser: an element the fast
// reader reads alone is prepared into its slot; the calling thread takes the
// slots in text order and reads any other element itself. The workers stay
// within the sink's slots of what was taken; the destructor stops them.
class ReadAhead {
 public:
  static constexpr std::size_t kBlock = 64;
  struct Slot {
    std::size_t slot = 0;
    bool ready = false;  // prepared within the budget given to wait
  };

  // `ends`: each element's end shifted left once, the low bit set where it
  // may hold -0.
  ReadAhead(std::string_view text, const std::vector<std::size_t>& ends, std::size_t first,
            const ParseOptions& opts, bool duplicates_wanted, const SplitSink& sink,
            std::size_t workers)
      : text_(text),
        ends_(ends),
        first_(first),
        opts_(opts),
        duplicates_wanted_(duplicates_wanted),
        sink_(sink),
        blocks_((ends.size() + kBlock - 1) / kBlock),
        window_(sink.slots / kBlock),
        done_(blocks_, 0),
        results_(sink.slots),
        budget_(opts.max_value_bytes) {
    threads_.reserve(workers);
    try {
      for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::exception&) {
      // Fewer workers, or none: the calling thread reads what they do not.
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    // What the workers freed sits in heaps of their own, which no other
    // thread takes from: it goes back now.
    if (!threads_.empty()) malloc_trim(0);
  }

  // Where element i starts.
  [[nodiscard]] std::size_t start(std::size_t i) const {
    return i == 0 ? first_ : skip_space(text_, skip_space(text_, ends_[i - 1] >> 1) + 1);
  }

  // Element i's slot once its block is read, and whether it is prepared
  // with what it holds within `budget`.
  [[nodiscard]] Slot wait(std::size_t i, std::size_t budget) {
    const std::size_t slot = i % sink_.slots;
    if (threads_.empty()) return {slot, false};
    if (i % kBlock == 0) {
      std::unique_lock lock(mutex_);
      done_changed_.wait(lock, [&] { return done_[i / kBlock] != 0; });
    }
    const Result& r = results_[slot];
    return {slot, r.ready && r.held <= budget};
  }

  // Element i was taken; `budget` is what the next may hold.
  void taken(std::size_t i, std::size_t budget) {
    budget_.store(budget, std::memory_order_relaxed);
    if ((i + 1) % kBlock != 0 && i + 1 != ends_.size()) return;
    {
      std::lock_guard lock(mutex_);
      taken_ = i / kBlock + 1;
    }
    work_.notify_all();
  }

 private:
  struct Result {
    std::size_t held = 0;
    bool ready = false;
  };

  void run() {
    simdjson::dom::parser parser;
    while (true) {
      std::size_t block = 0;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock,
                   [&] { return stop_ || (next_ < blocks_ && next_ < taken_ + window_); });
        if (stop_ || next_ >= blocks_) return;
        block = next_++;
      }
      const std::size_t from = block * kBlock;
      const std::size_t to = std::min(from + kBlock, ends_.size());
      std::size_t at = start(from);
      for (std::size_t i = from; i < to; ++i) {
        Result& r = results_[i % sink_.slots];
        r.ready = false;
        const std::size_t end = ends_[i] >> 1;
        if ((ends_[i] & 1) == 0) {
          ParseOptions o = opts_;
          if (o.max_value_bytes != 0)
            o.max_value_bytes = std::max<std::size_t>(1, budget_.load(std::memory_order_relaxed));
          try {
            std::size_t held = 0;
            if (auto e = fast_parse(parser, text_.substr(at, end - at), o, duplicates_wanted_, {},
                                    nullptr, kLargePiece, text_.size() - end, &held, true)) {
              sink_.prepare(*e, i % sink_.slots);
              r.held = held;
              r.ready = true;
            }
          } catch (const std::exception&) {
            // Read again on the calling thread, which reports it.
          }
        }
        at = skip_space(text_, skip_space(text_, end) + 1);
      }
      {
        std::lock_guard lock(mutex_);
        done_[block] = 1;
      }
      done_changed_.notify_all();
    }
  }

  std::string_view text_;
  const std::vector<std::size_t>& ends_;
  std::size_t first_;
  ParseOptions opts_;
  bool duplicates_wanted_;
  const SplitSink& sink_;
  std::size_t blocks_;
  std::size_t window_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_changed_;
  std::vector<std::uint8_t> done_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
  bool stop_ = false;
  std::vector<Result> results_;
  std::atomic<std::size_t> budget_;
  std::vector<std::thread> threads_;
};

// How many workers read a streamed list of `elements` ahead; 0 for none.
std::size_t ahead_workers(const ParseOptions& opts, std::size_t elements, std::size_t slots) {
  constexpr std::size_t kMost = 4;
  if (slots < 2 * ReadAhead::kBlock || elements < 4 * ReadAhead::kBlock) return 0;
  std::size_t n = opts.reader_threads;
  if (n == 0) n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMost);
  if (n <= 1) return 0;
  return std::min(n, slots / ReadAhead::kBlock);
}

// A large text whose top-level object holds the streamed array: the array's
// elements are read one at a time, each by the fast reader (or, where that
// gives up, the full reader) with one parser whose buffers are reused, so no
// index of the whole text is ever built; the rest of the object is read on
// its own. Gives up (none) where the text is not plainly a top-level object
// listing the member once under a plain key, or where any part is refused:
// the caller then reads the whole text with the full reader, which places
// the refusal.
std::optional<json> fast_parse_streamed(std::string_view text, const ParseOptions& opts,
                                        bool duplicates_wanted, std::string_view member,
                                        const ElementSink& sink,
                                        const std::function<void(std::size_t)>* count,
                                        const SplitSink* split) {
  // The elements sit two levels down, inside the object and the array.
  if (!opts.fast_reader || opts.max_depth < 3 || std::memchr(text.data(), 0, text.size()))
    return std::nullopt;
  std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = skip_space(text, at + 1);
  std::size_t list_begin = 0;
  std::size_t list_end = 0;
  if (at < text.size() && text[at] == '}') return std::nullopt;
  while (true) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const auto key_end = string_end(text, at);
    if (!key_end) return std::nullopt;
    const std::string_view key = text.substr(at + 1, *key_end - at - 2);
    // An escaped key might spell the member: the full reader decides.
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    at = skip_space(text, *key_end);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = skip_space(text, at + 1);
    bool unused = false;
    const auto end = value_end(text, at, unused);
    if (!end) return std::nullopt;
    if (key == member) {
      if (list_end != 0 || text[at] != '[') return std::nullopt;
      list_begin = at;
      list_end = *end;
    }
    at = skip_space(text, *end);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') break;
    if (text[at] != ',') return std::nullopt;
    at = skip_space(text, at + 1);
  }
  if (list_end == 0 || skip_space(text, at + 1) != text.size()) return std::nullopt;

  // The elements' places, checked before any is read; their number lets
  // the reader size its records once. Their ends (shifted, the low bit
  // telling a possible -0) are kept unless the list holds tiny values by the
  // million: those are found again.
  std::size_t elements = 0;
  std::vector<std::size_t> ends;
  const std::size_t most_kept = text.size() / 64;
  at = skip_space(text, list_begin + 1);
  const std::size_t first_element = at;
  if (text[at] != ']') {
    while (true) {
      bool minus_zero = false;
      const auto end = value_end(text, at, minus_zero);
      if (!end) return std::nullopt;
      ++elements;
      if (elements <= most_kept) ends.push_back(*end << 1 | (minus_zero ? 1 : 0));
      at = skip_space(text, *end);
      if (at >= list_end) return std::nullopt;
      if (text[at] == ']') break;
      if (text[at] != ',') return std::nullopt;
      at = skip_space(text, at + 1);
    }
  }
  if (at + 1 != list_end) return std::nullopt;

  std::string rest;
  const std::size_t rest_size = text.size() - (list_end - list_begin) + 2;
  if (rest_size > kLargePiece) return std::nullopt;
  rest.reserve(rest_size);
  rest.append(text.substr(0, list_begin)).append("[]").append(text.substr(list_end));
  simdjson::dom::parser parser;
  std::size_t held = 0;
  auto value =
      fast_parse(parser, rest, opts, duplicates_wanted, {}, nullptr, kLargePiece, 0, &held);
  if (!value) return std::nullopt;

  ParseOptions element_opts = opts;
  element_opts.max_depth = opts.max_depth - 2;
  ParseOptions full_opts = element_opts;
  full_opts.fast_reader = false;
  // What the rest holds stays while each element is read, an element's slot
  // included, and so does what the sink keeps of the elements before.
  std::size_t kept = 0;
  const auto budget_left = [&]() -> bool {
    if (opts.max_value_bytes == 0) return true;
    const std::size_t used = held + Budget::kElementBytes + kept;
    if (used >= opts.max_value_bytes) return false;
    element_opts.max_value_bytes = full_opts.max_value_bytes = opts.max_value_bytes - used;
    return true;
  };
  if (!budget_left()) return std::nullopt;
  if (count != nullptr) (*count)(elements);
  // One element read here, as every element is without workers; false
  // gives up.
  const auto read_here = [&](std::size_t at, std::size_t end, bool minus_zero,
                             const std::function<std::size_t(json&)>& to_sink) -> bool {
    const std::string_view element = text.substr(at, end - at);
    std::optional<json> e;
    if (!minus_zero)
      e = fast_parse(parser, element, element_opts, duplicates_wanted, {}, nullptr, kLargePiece,
                     text.size() - end, nullptr, true);
    if (!e) {
      // A -0, a large or refused element: the full reader's verdict.
      auto full = parse_impl(element, full_opts, nullptr);
      if (!full) return false;
      e = std::move(*full);
    }
    kept += to_sink(*e);
    return budget_left();
  };
  const std::size_t workers = split == nullptr || elements > most_kept
                                  ? 0
                                  : ahead_workers(opts, elements, split->slots);
  if (workers > 0) {
    ReadAhead ahead(text, ends, first_element, element_opts, duplicates_wanted, *split, workers);
    for (std::size_t i = 0; i < elements; ++i) {
      const ReadAhead::Slot got = ahead.wait(i, opts.max_value_bytes == 0
                                                    ? std::numeric_limits<std::size_t>::max()
                                                    : element_opts.max_value_bytes);
      if (got.ready) {
        kept += split->take(got.slot);
        if (!budget_left()) return std::nullopt;
      } else {
        // Read again here: the workers' verdict may have been taken under
        // a larger budget, or they gave up.
        const auto slot_sink = [&](json& e) {
          split->prepare(e, got.slot);
          return split->take(got.slot);
        };
        if (!read_here(ahead.start(i), ends[i] >> 1, (ends[i] & 1) != 0, slot_sink))
          return std::nullopt;
      }
      ahead.taken(i, opts.max_value_bytes == 0 ? std::numeric_limits<std::size_t>::max()
                                               : element_opts.max_value_bytes);
    }
    return value;
  }
  at = first_element;
  for (std::size_t i = 0; i < elements; ++i) {
    bool minus_zero = false;
    const std::size_t end =
        elements <= most_kept ? ends[i] >> 1 : *value_end(text, at, minus_zero);
    if (elements <= most_kept) minus_zero = (ends[i] & 1) != 0;
    if (!read_here(at, end, minus_zero, sink)) return std::nullopt;
    at = skip_space(text, skip_space(text, end) + 1);
  }
  return value;
}

std::expected<json, JsonError> parse_impl(std::string_view text, const ParseOptions& opts,
                                          std::vector<std::string>* duplicates,
                                          std::string_view member,
                                          const ElementSink* sink,
                                          const std::function<void(std::size_t)>* count,
                                          const SplitSink* split) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(JsonError{JsonErrorKind::ByteOrderMark, 0, {}, {}});
  // The fast reader first. Where it gives up after handing over elements,
  // the full reader skips those: each element reaches the sink once.
  std::size_t handed = 0;
  std::size_t handed_kept = 0;
  ElementSink counting;
  if (sink != nullptr) {
    counting = [&](json& e) {
      ++handed;
      const std::size_t kept = (*sink)(e);
      handed_kept += kept;
      return kept;
    };
  }
  // The split sink's halves, counted alike.
  SplitSink counted;
  if (split != nullptr) {
    counted.prepare = split->prepare;
    counted.take = [&](std::size_t slot) {
      ++handed;
      const std::size_t kept = split->take(slot);
      handed_kept += kept;
      return kept;
    };
    counted.slots = split->slots;
  }
  try {
    simdjson::dom::parser parser;
    if (auto fast = fast_parse(parser, text, opts, duplicates != nullptr, member,
                               sink != nullptr ? &counting : nullptr, opts.large_text_bytes))
      return std::move(*fast);
    if (sink != nullptr && text.size() > opts.large_text_bytes) {
      if (auto fast = fast_parse_streamed(text, opts, duplicates != nullptr, member, counting,
                                          count, split != nullptr ? &counted : nullptr))
        return std::move(*fast);
    }
  } catch (const std::bad_alloc&) {
    // The full reader below reports it.
  }
  // `skipping` holds the caller's sink itself: `sink` is pointed at
  // `skipping` next, and a lambda reading `sink` would call itself forever.
  ElementSink skipping;
  if (sink != nullptr && handed > 0) {
    skipping = [&handed, outer = sink](json& e) -> std::size_t {
      if (handed == 0) return (*outer)(e);
      --handed;
      return 0;  // counted from the start below
    };
    sink = &skipping;
  }
  std::size_t reads = 0;
  // What the sink kept of elements handed over before stays counted.
  Builder builder(text, opts, reads, duplicates, handed > 0 ? handed_kept : 0);
  builder.stream(member, sink);
  try {
    const CountingIterator first(text.data(), &reads);
    const CountingIterator last(text.data() + text.size(), &reads);
    const bool ok = json::sax_parse(first, last, &builder);
    if (builder.error()) return std::unexpected(std::move(*builder.error()));
    if (!ok) return std::unexpected(JsonError{JsonErrorKind::Syntax, 0, "not readable", {}});
    // The lexer stops at a NUL byte as if the text ended there; what follows
    // it must not be dropped unread.
    if (const void* nul = std::memchr(text.data(), 0, text.size()); nul != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
      return std::unexpected(JsonError{JsonErrorKind::Syntax, at, std::string(kNulByte), {}});
    }
    return builder.take_value();
  } catch (const std::bad_alloc&) {
    return std::unexpected(JsonError{JsonErrorKind::OutOfMemory, reads, {}, {}});
  } catch (const std::exception& e) {
    return std::unexpected(JsonError{JsonErrorKind::Syntax, reads, e.what(), {}});
  }
}

// The key as JSON text (quotes escaped), cut to a readable length.
std::string quoted_key(std::string_view key) {
  constexpr std::size_t kMaxChars = 60;
  const std::string_view cut = truncate_chars(key, kMaxChars);
  std::string out = json(std::string(cut)).dump(-1, ' ', false, json::error_handler_t::replace);
  if (cut.size() < key.size()) out.insert(out.size() - 1, "\u2026");
  return out;
}

}  // namespace

std::string message(const JsonError& e) {
  switch (e.kind) {
    case JsonErrorKind::Syntax:
      return fmt::format("The JSON text is malformed at byte {}: {}.", e.offset, e.detail);
    case JsonErrorKind::Empty:
      return "The JSON text is empty.";
    case JsonErrorKind::UnexpectedEnd:
      return fmt::format("The JSON text ends before its value is complete (at byte {}).", e.offset);
    case JsonErrorKind::ByteOrderMark:
      return "The JSON text starts with a byte-order mark, which is not allowed.";
    case JsonErrorKind::TooDeep:
      return fmt::format("The JSON text nests arrays and objects too deeply (at byte {}).",
                         e.offset);
    case JsonErrorKind::DuplicateKey:
      return fmt::format("The JSON text repeats the key {} in one object (at byte {}).",
                         quoted_key(e.detail), e.offset);
    case JsonErrorKind::NumberTooLarge:
      return fmt::format("The JSON number {} at byte {} is too large.", e.detail, e.offset);
    case JsonErrorKind::TooLarge:
      return fmt::format("The JSON text holds more values than can be kept in memory (at byte {}).",
                         e.offset);
    case JsonErrorKind::OutOfMemory:
      return fmt::format("There was not enough memory to read the JSON text (at byte {}).",
                         e.offset);
  }
  return "The JSON text is malformed.";
}

std::expected<json, JsonError> parse(std::string_view text, const ParseOptions& opts) {
  return parse_impl(text, opts, nullptr);
}

std::expected<json, JsonError> parse_streaming(std::string_view text, const ParseOptions& opts,
                                               std::string_view member,
                                               const ElementSink& element,
                                               const std::function<void(std::size_t)>& count) {
  return parse_impl(text, opts, nullptr, member, &element, count ? &count : nullptr);
}

std::expected<json, JsonError> parse_streaming(std::string_view text, const ParseOptions& opts,
                                               std::string_view member, const SplitSink& sink,
                                               const std::function<void(std::size_t)>& count) {
  const ElementSink whole = [&](json& e) {
    sink.prepare(e, 0);
    return sink.take(0);
  };
  return parse_impl(text, opts, nullptr, member, &whole, count ? &count : nullptr, &sink);
}

std::expected<json, JsonError> parse_reporting(std::string_view text, const ParseOptions& opts,
                                               std::vector<std::string>& duplicate_keys) {
  duplicate_keys.clear();
  return parse_impl(text, opts, &duplicate_keys);
}

std::size_t estimated_bytes(const json& value) {
  std::size_t total = 0;
  std::vector<const json*> todo{&value};
  while (!todo.empty()) {
    const json* v = todo.back();
    todo.pop_back();
    switch (v->type()) {
      case json::value_t::array:
        total += Budget::kContainerBytes + Budget::kElementBytes * v->size();
        for (const json& e : *v) todo.push_back(&e);
        break;
      case json::value_t::object:
        total += Budget::kContainerBytes;
        for (const auto& [key, member] : v->get_ref<const json::object_t&>()) {
          total += Budget::kMemberBytes + Budget::heap_chars(key.size());
          todo.push_back(&member);
        }
        break;
      case json::value_t::string:
        total += Budget::kStringBytes +
                 Budget::heap_chars(v->get_ref<const json::string_t&>().size());
        break;
      default:
        break;  // held in the slot itself
    }
  }
  return total;
}

namespace {

bool is_integer(const json& v) {
  return v.is_number_integer();
}  // signed or unsigned

bool integers_equal(const json& a, const json& b) {
  if (a.is_number_unsigned() && b.is_number_unsigned())
    return a.get<json::number_unsigned_t>() == b.get<json::number_unsigned_t>();
  if (!a.is_number_unsigned() && !b.is_number_unsigned())
    return a.get<json::number_integer_t>() == b.get<json::number_integer_t>();
  const json& u = a.is_number_unsigned() ? a : b;
  const json& s = a.is_number_unsigned() ? b : a;
  const auto sv = s.get<json::number_integer_t>();
  return sv >= 0 && static_cast<json::number_unsigned_t>(sv) == u.get<json::number_unsigned_t>();
}

}  // namespace

bool exact_equal(const json& a, const json& b) {
  // An explicit stack: values built in code are not bound by max_depth.
  std::vector<std::pair<const json*, const json*>> todo{{&a, &b}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (is_integer(*x) || is_integer(*y)) {
      if (!(is_integer(*x) && is_integer(*y) && integers_equal(*x, *y))) return false;
      continue;
    }
    if (x->type() != y->type()) return false;
    switch (x->type()) {
      case json::value_t::array:
        if (x->size() != y->size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i) todo.emplace_back(&(*x)[i], &(*y)[i]);
        break;
      case json::value_t::object:
        if (x->size() != y->size()) return false;
        for (auto it = x->begin(); it != x->end(); ++it) {
          const auto other = y->find(it.key());
          if (other == y->end()) return false;
          todo.emplace_back(&it.value(), &*other);
        }
        break;
      default:
        // Same kind: null, boolean, string, float, binary. A NaN equals nothing.
        if (!(*x == *y)) return false;
    }
  }
  return true;
}

}  // namespace base::json
