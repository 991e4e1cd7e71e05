#pragma once

// The file model of a .mqli document: plain records that own everything they
// hold. Every record keeps the JSON members its reader does not know in
// `extras`, so that a read and a write give them back unchanged.
//
// Record equality is field by field; floats compare with ==, so a NaN never
// equals anything. JSON values in `extras` compare as the format sees them:
// numbers by value (1 equals 1.0, which the writer prints the same way).

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/uuid.hpp"

namespace io::mqli {

using JsonValue = nlohmann::json;
using base::Uuid;

// A sorted map that nearly every record has and nearly every record leaves
// empty: an empty map is one null pointer and the map is made on the first
// insertion. Reads like the map; iterators of an empty map are
// value-initialised and compare equal.
template <class Map>
class LazyMap {
 public:
  using map_type = Map;
  using key_type = map_type::key_type;
  using mapped_type = map_type::mapped_type;
  using value_type = map_type::value_type;
  using size_type = map_type::size_type;
  using iterator = map_type::iterator;
  using const_iterator = map_type::const_iterator;
  using node_type = map_type::node_type;

  LazyMap() = default;
  LazyMap(map_type m) {
    if (!m.empty()) p_ = std::make_unique<map_type>(std::move(m));
  }
  LazyMap(std::initializer_list<value_type> init) : LazyMap(map_type(init)) {}
  LazyMap(const LazyMap& o) : p_(o.empty() ? nullptr : std::make_unique<map_type>(*o.p_)) {}
  LazyMap(LazyMap&&) noexcept = default;
  LazyMap& operator=(const LazyMap& o) {
    if (this != &o) p_ = o.empty() ? nullptr : std::make_unique<map_type>(*o.p_);
    return *this;
  }
  LazyMap& operator=(LazyMap&&) noexcept = default;
  ~LazyMap() = default;

  [[nodiscard]] bool empty() const { return !p_ || p_->empty(); }
  [[nodiscard]] size_type size() const { return p_ ? p_->size() : 0; }
  // The members as a map; an empty set reads as a shared empty map.
  [[nodiscard]] const map_type& map() const { return p_ ? *p_ : empty_map(); }
  operator const map_type&() const { return map(); }

  iterator begin() { return p_ ? p_->begin() : iterator(); }
  iterator end() { return p_ ? p_->end() : iterator(); }
  const_iterator begin() const { return p_ ? p_->cbegin() : const_iterator(); }
  const_iterator end() const { return p_ ? p_->cend() : const_iterator(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  template <class K>
  iterator find(const K& key) {
    return p_ ? p_->find(key) : iterator();
  }
  template <class K>
  const_iterator find(const K& key) const {
    return p_ ? p_->find(key) : const_iterator();
  }
  template <class K>
  [[nodiscard]] bool contains(const K& key) const {
    return p_ && p_->find(key) != p_->end();
  }
  template <class K>
  [[nodiscard]] size_type count(const K& key) const {
    return contains(key) ? 1 : 0;
  }
  template <class K>
  const mapped_type& at(const K& key) const {
    return map().at(key);
  }
  template <class K>
  mapped_type& at(const K& key) {
    return made().at(key);
  }
  mapped_type& operator[](const key_type& key) { return made()[key]; }
  mapped_type& operator[](key_type&& key) { return made()[std::move(key)]; }

  template <class... A>
  std::pair<iterator, bool> emplace(A&&... args) {
    return made().emplace(std::forward<A>(args)...);
  }
  template <class... A>
  std::pair<iterator, bool> try_emplace(A&&... args) {
    return made().try_emplace(std::forward<A>(args)...);
  }
  // The hint counts only when the map already existed when it was taken.
  template <class... A>
  iterator emplace_hint(const_iterator hint, A&&... args) {
    if (!p_) return made().emplace(std::forward<A>(args)...).first;
    return p_->emplace_hint(hint, std::forward<A>(args)...);
  }
  template <class K, class V>
  std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
    return made().insert_or_assign(std::forward<K>(key), std::forward<V>(value));
  }
  std::pair<iterator, bool> insert(const value_type& v) { return made().insert(v); }
  std::pair<iterator, bool> insert(value_type&& v) { return made().insert(std::move(v)); }
  iterator insert(const_iterator hint, node_type&& node) {
    if (!p_) return made().insert(std::move(node)).position;
    return p_->insert(hint, std::move(node));
  }
  template <class K>
  size_type erase(const K& key) {
    return p_ ? p_->erase(key) : 0;
  }
  iterator erase(iterator it) { return p_->erase(it); }
  iterator erase(const_iterator it) { return p_->erase(it); }
  node_type extract(const_iterator it) { return p_->extract(it); }
  void clear() { p_.reset(); }

  friend bool operator==(const LazyMap& a, const LazyMap& b) { return a.map() == b.map(); }

 private:
  map_type& made() {
    if (!p_) p_ = std::make_unique<map_type>();
    return *p_;
  }
  static const map_type& empty_map() {
    static const map_type kEmpty;
    return kEmpty;
  }

  std::unique_ptr<map_type> p_;
};

// Unknown JSON members, sorted by key.
using Extras = LazyMap<JsonValue::object_t>;

// Four 8-bit channels. Written "#aarrggbb" in the file.
struct MqliColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  static constexpr MqliColor opaque_black() { return {0, 0, 0, 255}; }
  static constexpr MqliColor opaque_white() { return {255, 255, 255, 255}; }
  bool operator==(const MqliColor&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // Exact comparison with (1, 0, 0, 1, 0, 0).
  [[nodiscard]] bool is_identity() const {
    return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0;
  }
  [[nodiscard]] Point apply(Point p) const {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }
  bool operator==(const Matrix&) const = default;
};

// An optional part kept on the heap: a record absent from most objects then
// costs one pointer instead of its whole size. Reads and writes like
// std::optional; copies are deep.
template <class T>
class HeapOptional {
 public:
  HeapOptional() = default;
  HeapOptional(std::nullopt_t) {}
  HeapOptional(const T& v) : p_(std::make_unique<T>(v)) {}
  HeapOptional(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  HeapOptional(const std::optional<T>& v) {
    if (v) p_ = std::make_unique<T>(*v);
  }
  HeapOptional(std::optional<T>&& v) {
    if (v) p_ = std::make_unique<T>(std::move(*v));
  }
  HeapOptional(const HeapOptional& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  HeapOptional(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(const HeapOptional& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  HeapOptional& operator=(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  // Any value a T is made from, as std::optional takes it.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, HeapOptional> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
             std::is_constructible_v<T, U &&>)
  HeapOptional& operator=(U&& v) {
    p_ = std::make_unique<T>(std::forward<U>(v));
    return *this;
  }
  ~HeapOptional() = default;

  [[nodiscard]] bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& value() {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  const T& value() const {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class... A>
  T& emplace(A&&... args) {
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  void reset() { p_.reset(); }
  operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a.p_; }
  // Set and equal to the value, as std::optional compares with one.
  template <class U>
    requires(!std::is_same_v<U, HeapOptional> && !std::is_same_v<U, std::nullopt_t> &&
             !std::is_same_v<U, std::optional<T>> &&
             requires(const T& t, const U& u) { t == u; })
  friend bool operator==(const HeapOptional& a, const U& b) {
    return a.p_ && *a.p_ == b;
  }

 private:
  std::unique_ptr<T> p_;
};

// A part every object has but most leave at its default, kept on the heap
// once set: until then it costs one pointer and reads as T{}. Reading
// through a const object never allocates; writing does. Copies are deep.
template <class T>
class HeapValue {
 public:
  HeapValue() = default;
  HeapValue(const T& v) : p_(std::make_unique<T>(v)) {}
  HeapValue(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  HeapValue(const HeapValue& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  HeapValue(HeapValue&&) noexcept = default;
  HeapValue& operator=(const HeapValue& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  HeapValue& operator=(HeapValue&&) noexcept = default;
  // Any value a T is made from.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, HeapValue> &&
             std::is_constructible_v<T, U &&>)
  HeapValue& operator=(U&& v) {
    p_ = std::make_unique<T>(std::forward<U>(v));
    return *this;
  }
  ~HeapValue() = default;

  const T& operator*() const { return p_ ? *p_ : fallback(); }
  const T* operator->() const { return &**this; }
  T& operator*() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  T* operator->() { return &**this; }
  operator const T&() const { return **this; }
  // Whether the part was ever set (a set part may still equal the default).
  [[nodiscard]] bool is_set() const { return p_ != nullptr; }
  void reset() { p_.reset(); }

  friend bool operator==(const HeapValue& a, const HeapValue& b) { return *a == *b; }
  friend bool operator==(const HeapValue& a, const T& b) { return *a == b; }

 private:
  static const T& fallback() {
    static const T value{};
    return value;
  }
  std::unique_ptr<T> p_;
};

// A list that most records leave empty, kept on the heap once it holds
// something: until then it costs one pointer. Reads like the vector (an
// empty list reads as a shared empty vector); copies are deep.
template <class T>
class LazyVector {
 public:
  using vector_type = std::vector<T>;
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  LazyVector() = default;
  LazyVector(vector_type v) {
    if (!v.empty()) p_ = std::make_unique<vector_type>(std::move(v));
  }
  LazyVector(std::initializer_list<T> init) : LazyVector(vector_type(init)) {}
  LazyVector(const LazyVector& o) : p_(o.empty() ? nullptr : std::make_unique<vector_type>(*o.p_)) {}
  LazyVector(LazyVector&&) noexcept = default;
  LazyVector& operator=(const LazyVector& o) {
    if (this != &o) p_ = o.empty() ? nullptr : std::make_unique<vector_type>(*o.p_);
    return *this;
  }
  LazyVector& operator=(LazyVector&&) noexcept = default;
  ~LazyVector() = default;

  [[nodiscard]] bool empty() const { return !p_ || p_->empty(); }
  [[nodiscard]] size_type size() const { return p_ ? p_->size() : 0; }
  [[nodiscard]] const vector_type& vector() const { return p_ ? *p_ : empty_vector(); }
  operator const vector_type&() const { return vector(); }

  iterator begin() { return p_ ? p_->data() : nullptr; }
  iterator end() { return p_ ? p_->data() + p_->size() : nullptr; }
  const_iterator begin() const { return p_ ? p_->data() : nullptr; }
  const_iterator end() const { return p_ ? p_->data() + p_->size() : nullptr; }
  T& operator[](size_type i) { return (*p_)[i]; }
  const T& operator[](size_type i) const { return (*p_)[i]; }
  T& front() { return p_->front(); }
  const T& front() const { return p_->front(); }
  T& back() { return p_->back(); }
  const T& back() const { return p_->back(); }

  void push_back(const T& v) { made().push_back(v); }
  void push_back(T&& v) { made().push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... args) {
    return made().emplace_back(std::forward<A>(args)...);
  }
  void reserve(size_type n) {
    if (n > 0) made().reserve(n);
  }
  void clear() { p_.reset(); }

  friend bool operator==(const LazyVector& a, const LazyVector& b) {
    return a.vector() == b.vector();
  }

 private:
  vector_type& made() {
    if (!p_) p_ = std::make_unique<vector_type>();
    return *p_;
  }
  static const vector_type& empty_vector() {
    static const vector_type kEmpty;
    return kEmpty;
  }

  std::unique_ptr<vector_type> p_;
};

// ---------------------------------------------------------------- words

enum class BlendMode : std::uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  SoftLight,
  Darken,
  Lighten,
  Difference,
  ColorDodge,
  ColorBurn,
  Hue,
  Saturation,
  Color,
  Luminosity,
};
enum class PaintKind : std::uint8_t { None, Solid, Linear, Radial };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
enum class StrokeAlign : std::uint8_t { Center, Inside, Outside };
enum class ArrowKind : std::uint8_t { None, Arrow, Triangle, Circle, Square, Bar };
enum class WidthProfile : std::uint8_t { Uniform, TaperStart, TaperEnd, Bulge, Custom };
enum class CornerKind : std::uint8_t { Round, Inverted, Chamfer };
enum class LayoutDirection : std::uint8_t { Horizontal, Vertical };
enum class LayoutAlign : std::uint8_t { Start, Center, End };
enum class Sizing : std::uint8_t { Fixed, Hug, Fill };
enum class Constraint : std::uint8_t { Start, End, Both, Center, Scale };
enum class TextAlign : std::uint8_t {
  Left,
  Center,
  Right,
  Justify,
  JustifyAll,
  JustifyCenter,
  JustifyRight,
};
enum class LetterCase : std::uint8_t { Normal, AllCaps, SmallCaps, Lower, Title };
enum class VerticalAlign : std::uint8_t { Top, Middle, Bottom };
enum class TextStyleKind : std::uint8_t { Character, Paragraph };
enum class TokenKind : std::uint8_t { Color, Type, Spacing, Radius, Shadow, Duration, Easing };
enum class MqliObjectKind : std::uint8_t { Layer, Group, Path, Text, Image, Frame };

// The words of the file, exactly as written.
[[nodiscard]] std::string_view name_of(BlendMode v);
[[nodiscard]] std::string_view name_of(PaintKind v);
[[nodiscard]] std::string_view name_of(LineCap v);
[[nodiscard]] std::string_view name_of(LineJoin v);
[[nodiscard]] std::string_view name_of(StrokeAlign v);
[[nodiscard]] std::string_view name_of(ArrowKind v);
[[nodiscard]] std::string_view name_of(WidthProfile v);
[[nodiscard]] std::string_view name_of(CornerKind v);
[[nodiscard]] std::string_view name_of(LayoutDirection v);
[[nodiscard]] std::string_view name_of(LayoutAlign v);
[[nodiscard]] std::string_view name_of(Sizing v);
[[nodiscard]] std::string_view name_of(Constraint v);
[[nodiscard]] std::string_view name_of(TextAlign v);
[[nodiscard]] std::string_view name_of(LetterCase v);
[[nodiscard]] std::string_view name_of(VerticalAlign v);
[[nodiscard]] std::string_view name_of(TokenKind v);
[[nodiscard]] std::string_view name_of(MqliObjectKind v);

// ---------------------------------------------------------------- paints

struct MqliGradientStop {
  double offset = 0;
  MqliColor color;
  Extras extras;
  bool operator==(const MqliGradientStop&) const = default;
};

// One fill layer.
struct MqliPaint {
  PaintKind kind = PaintKind::None;
  // The solid colour; for a gradient read from a file, its first stop's.
  MqliColor color;
  std::vector<MqliGradientStop> stops;
  Point start{0, 0.5};
  Point end{1, 0.5};
  double opacity = 1;
  bool hidden = false;
  BlendMode blend_mode = BlendMode::Normal;
  std::string swatch;
  // The `id` text of a design token; empty when none.
  std::string token;
  Extras extras;

  [[nodiscard]] static MqliPaint solid(MqliColor c) {
    MqliPaint p;
    p.kind = PaintKind::Solid;
    p.color = c;
    return p;
  }
  bool operator==(const MqliPaint&) const = default;
};

struct MqliWidthPoint {
  double t = 0;
  double left = 0;
  double right = 0;
  Extras extras;
  bool operator==(const MqliWidthPoint&) const = default;
};

struct MqliStroke {
  MqliPaint paint = MqliPaint::solid(MqliColor::opaque_black());
  double width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter_limit = 10;
  std::vector<double> dashes;
  StrokeAlign align = StrokeAlign::Center;
  ArrowKind start_arrow = ArrowKind::None;
  ArrowKind end_arrow = ArrowKind::None;
  double arrow_scale = 100;
  bool align_dashes = false;
  WidthProfile width_profile = WidthProfile::Uniform;
  std::vector<MqliWidthPoint> width_points;
  Extras extras;
  bool operator==(const MqliStroke&) const = default;
};

// ---------------------------------------------------------------- paths

struct MqliPathNode {
  // A handle equal to its anchor is never stored.
  std::optional<Point> in_handle;
  std::optional<Point> out_handle;
  Point anchor;
  Extras extras;
  bool smooth = false;
  bool operator==(const MqliPathNode&) const = default;
};

struct MqliContour {
  std::vector<MqliPathNode> nodes;
  bool closed = false;
  Extras extras;
  bool operator==(const MqliContour&) const = default;
};

struct MqliPath {
  std::vector<MqliContour> contours;
  bool even_odd = false;
  Extras extras;
  bool operator==(const MqliPath&) const = default;
};

// A rectangle that stays editable as one; also a frame's box. Corners run
// (min x, min y), (max x, min y), (max x, max y), (min x, max y).
struct MqliRectShape {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  Matrix placement;
  std::array<double, 4> radii{};
  Extras extras;
  std::array<CornerKind, 4> corners{};
  bool operator==(const MqliRectShape&) const = default;
};
using MqliShape = MqliRectShape;

// ---------------------------------------------------------------- frames

struct MqliAutoLayout {
  std::optional<double> stack_below;
  double gap = 10;
  // Left, top, right, bottom.
  std::array<double, 4> padding{10, 10, 10, 10};
  double counter_gap = 10;
  Extras extras;
  LayoutDirection direction = LayoutDirection::Horizontal;
  bool space_between = false;
  bool wrap = false;
  LayoutAlign primary = LayoutAlign::Start;
  LayoutAlign counter = LayoutAlign::Start;
  bool operator==(const MqliAutoLayout&) const = default;
};

struct MqliBrowserView {
  // Normalised; empty when the address read was not acceptable.
  std::string url;
  // Base64 PNG of the last page picture, carried by a companion image object.
  std::optional<std::string> picture;
  Extras picture_extras;
  Point scroll;
  Extras extras;
  bool on = true;
  bool operator==(const MqliBrowserView&) const = default;
};

// ---------------------------------------------------------------- text

struct MqliCharStyle {
  std::string family = "Sans Serif";
  std::string style = "Regular";
  double size = 24;
  double trackingEm = 0;
  double baselineShift = 0;
  LetterCase case_ = LetterCase::Normal;
  bool underline = false;
  bool strikethrough = false;
  // OpenType feature tag (four UTF-16 units) to value.
  std::map<std::string, std::int32_t> features;
  std::optional<MqliColor> fill;
  std::optional<Uuid> characterStyle;
  Extras extras;
  bool operator==(const MqliCharStyle&) const = default;
};

struct MqliParaStyle {
  TextAlign alignment = TextAlign::Left;
  // Fixed line distance; none is automatic leading.
  std::optional<double> leading;
  double leftIndent = 0;
  double rightIndent = 0;
  double firstLineIndent = 0;
  double spaceBefore = 0;
  double spaceAfter = 0;
  std::optional<Uuid> paragraphStyle;
  bool hyphenate = false;
  std::int32_t hyphenMinWord = 6;
  std::int32_t hyphenMinBefore = 2;
  std::int32_t hyphenMinAfter = 3;
  Extras extras;
  bool operator==(const MqliParaStyle&) const = default;
};

// A named text style of the document.
struct MqliTextStyle {
  Uuid id;
  std::string name;
  TextStyleKind kind = TextStyleKind::Character;
  MqliCharStyle character;
  MqliParaStyle paragraph;
  std::string typeToken;
  Extras extras;
  bool operator==(const MqliTextStyle&) const = default;
};

// Positions count UTF-16 code units of the text's string.
struct MqliRun {
  std::int32_t start = 0;
  std::int32_t length = 0;
  // The run's complete style; its extras hold the run object's unknown members.
  MqliCharStyle style;
  bool operator==(const MqliRun&) const = default;
};
using MqliTextRun = MqliRun;

struct MqliTextOnPath {
  MqliPath path;
  double start = 0;
  bool flipped = false;
  Extras extras;
  bool operator==(const MqliTextOnPath&) const = default;
};
using MqliTextPath = MqliTextOnPath;

struct MqliArea {
  double width = 0;
  double height = 0;
  bool operator==(const MqliArea&) const = default;
};

struct MqliText {
  std::string string;
  MqliCharStyle character;
  MqliParaStyle paragraph;
  bool kerningOff = false;
  // UTF-16 position to amount.
  std::map<std::int32_t, double> kerns;
  double horizontalScale = 100;
  double verticalScale = 100;
  VerticalAlign verticalAlign = VerticalAlign::Top;
  // Area text; none is point text.
  std::optional<MqliArea> area;
  std::vector<MqliRun> runs;
  // Paragraph number to its settings.
  std::map<std::int32_t, MqliParaStyle> paragraphs;
  HeapOptional<MqliTextOnPath> onPath;
  std::optional<Uuid> threadNext;
  Extras extras;

  // Lays the runs over the base style and rebuilds them sorted, disjoint and
  // maximal, without runs or paragraph entries that repeat the base. Linear
  // in the string's UTF-16 length.
  void normalize();
  bool operator==(const MqliText&) const = default;
};

// Length of a UTF-8 text in UTF-16 code units.
[[nodiscard]] std::size_t utf16_length(std::string_view text);

// ---------------------------------------------------------------- components

struct MqliComponent {
  std::string set;
  std::map<std::string, std::string> variant;
  Matrix placement;
  Extras extras;
  bool operator==(const MqliComponent&) const = default;
};

struct MqliOverride {
  std::optional<MqliPaint> fill;
  // The stroke's paint only.
  std::optional<MqliPaint> stroke;
  std::optional<std::string> text;
  std::optional<bool> visible;
  Extras extras;
  bool operator==(const MqliOverride&) const = default;
};

struct MqliInstance {
  // All zero: no master.
  Uuid master;
  Matrix placement;
  std::map<std::string, MqliOverride> overrides;
  Extras extras;
  bool operator==(const MqliInstance&) const = default;
};

// ---------------------------------------------------------------- objects

struct MqliMask {
  bool clip = true;
  bool inverted = false;
  Extras extras;
  bool operator==(const MqliMask&) const = default;
};

struct MqliLayout {
  Sizing width = Sizing::Fixed;
  Sizing height = Sizing::Fixed;
  bool absolute = false;
  // Fixed while previewing; the file spells it "preview": "fixed".
  bool preview = false;
  Constraint constraint_h = Constraint::Start;
  Constraint constraint_v = Constraint::Start;
  std::optional<double> min_width;
  std::optional<double> max_width;
  Extras extras;

  [[nodiscard]] bool is_default() const { return *this == MqliLayout{}; }
  bool operator==(const MqliLayout&) const = default;
};

// One object: a layer, group, path, text, image or frame. Make new ones with
// io::import::doc::new_object, which draws a fresh id.
struct MqliObject {
  Uuid id;
  std::optional<Uuid> parent;
  std::optional<Uuid> page;
  std::optional<MqliColor> layer_color;
  MqliObjectKind kind = MqliObjectKind::Layer;
  BlendMode blend_mode = BlendMode::Normal;
  bool visible = true;
  bool locked = false;
  bool expanded = true;
  bool clip = false;
  bool clips_content = true;
  bool exported = true;
  std::string name;
  double opacity = 1;
  // Own coordinates to page coordinates, ancestors included.
  Matrix transform;
  MqliPath path;
  // The parts most objects leave out cost a pointer each until set.
  HeapOptional<MqliMask> mask;
  HeapValue<std::string> lifted_from;
  HeapOptional<double> text_wrap;
  HeapValue<MqliText> text;
  HeapOptional<MqliRectShape> shape;
  // Base64 PNG bytes, exactly as stored.
  HeapOptional<std::string> image;
  HeapValue<MqliPaint> fill;
  HeapValue<MqliStroke> stroke;
  LazyVector<MqliPaint> more_fills;
  LazyVector<MqliStroke> more_strokes;
  HeapValue<MqliLayout> layout;
  HeapOptional<MqliAutoLayout> auto_layout;
  HeapOptional<MqliBrowserView> browser_view;
  // Property name to a design token's `id` text.
  LazyMap<std::map<std::string, std::string>> tokens;
  HeapOptional<MqliComponent> component;
  HeapOptional<MqliInstance> instance;
  Extras extras;
  bool operator==(const MqliObject&) const = default;
};

// ---------------------------------------------------------------- pages

struct MqliPage {
  std::string name;
  Uuid id;
  Extras extras;
  bool operator==(const MqliPage&) const = default;
};

struct MqliArtboard {
  std::string name;
  Uuid id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  Extras extras;
  MqliColor background = MqliColor::opaque_white();
  std::optional<Uuid> page;
  bool exported = true;
  bool operator==(const MqliArtboard&) const = default;
};

struct MqliGuide {
  // An x for a vertical guide, a y for a horizontal one.
  double position = 0;
  Extras extras;
  std::optional<Uuid> page;
  bool vertical = false;
  bool operator==(const MqliGuide&) const = default;
};

// ---------------------------------------------------------------- tokens

struct MqliTypeStyle {
  std::string family = "Sans Serif";
  std::int32_t weight = 400;
  double size = 16;
  std::optional<double> line_height;
  double tracking = 0;
  Extras extras;
  bool operator==(const MqliTypeStyle&) const = default;
};

struct MqliShadow {
  MqliColor color{0, 0, 0, 64};
  double x = 0;
  double y = 2;
  double blur = 4;
  double spread = 0;
  bool inset = false;
  Extras extras;
  bool operator==(const MqliShadow&) const = default;
};

// A token's value: colour (color), type style (type), number (spacing,
// radius, duration), shadow (shadow) or text (easing).
struct MqliTokenValue {
  std::variant<MqliColor, MqliTypeStyle, double, MqliShadow, std::string> form;
  Extras extras;

  // The default value of a kind's form.
  [[nodiscard]] static MqliTokenValue for_kind(TokenKind kind);
  bool operator==(const MqliTokenValue&) const = default;
};

struct MqliToken {
  std::string id;
  std::string name;
  TokenKind kind = TokenKind::Color;
  MqliTokenValue value;
  std::map<std::string, MqliTokenValue> modes;
  std::string description;
  Extras extras;
  bool operator==(const MqliToken&) const = default;
};

// ---------------------------------------------------------------- document

struct MqliDocument {
  // Flat, every child after its parent, siblings bottom to top.
  std::vector<MqliObject> objects;
  std::vector<MqliGuide> guides;
  std::vector<MqliTextStyle> text_styles;
  std::vector<MqliToken> tokens;
  std::vector<std::string> token_modes;
  std::string token_mode;
  std::vector<MqliPage> pages;
  std::vector<MqliArtboard> artboards;
  std::vector<Uuid> export_assets;
  // Features a reader must understand (`requires` is a keyword here).
  std::vector<std::string> requires_;
  std::optional<std::string> generator;
  double width = 800;
  double height = 600;
  Extras extras;
  MqliColor background = MqliColor::opaque_white();
  std::optional<Uuid> current_page;
  bool artboards_listed = false;
  bool locked = false;

  // An empty document of 800 by 600 on white.
  [[nodiscard]] static MqliDocument make() { return {}; }
  bool operator==(const MqliDocument&) const = default;
};

// One entry of the feature table that decides the version written.
struct MqliFeature {
  std::string name;
  std::function<bool(const MqliDocument&)> test;
};

// "motion-tracks" and "paint-layers", in that order.
[[nodiscard]] const std::vector<MqliFeature>& builtin_features();

// What decoding gives.
struct MqliDecoded {
  MqliDocument document;
  std::vector<std::string> requires_;
  // Entries of `requires_` this program does not know, in order.
  std::vector<std::string> unknown_features;
  std::int32_t version = 0;
  // Written by a newer program: version 8 or more, or unknown features.
  bool newer = false;
};

// Asked while reading text objects for a face name of (family, weight,
// italic); every caller today passes none.
using FontLookup =
    std::function<std::optional<std::string>(std::string_view family, int weight, bool italic)>;

}  // namespace io::mqli
