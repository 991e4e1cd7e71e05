#include "io/pdf/content.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "io/pdf/lexer.hpp"

namespace io::pdf {

namespace content {

Matrix multiply(const Matrix& m1, const Matrix& m2) {
  return {m1.a * m2.a + m1.b * m2.c,        m1.a * m2.b + m1.b * m2.d,
          m1.c * m2.a + m1.d * m2.c,        m1.c * m2.b + m1.d * m2.d,
          m1.e * m2.a + m1.f * m2.c + m2.e, m1.e * m2.b + m1.f * m2.d + m2.f};
}

Point transform_point(const Matrix& m, Point p) {
  if (m.b == 0 && m.c == 0) {
    if (m.a == 1 && m.d == 1) {
      if (m.e == 0 && m.f == 0) return p;
      return {p.x + m.e, p.y + m.f};
    }
    return {m.a * p.x + m.e, m.d * p.y + m.f};
  }
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

Point transform_point_twice(const Matrix& inner, const Matrix& outer, Point p) {
  return transform_point(outer, transform_point(inner, p));
}

Matrix matrix_from_operands(std::span<const PdfObject> operands) {
  double v[6] = {1, 0, 0, 1, 0, 0};
  for (std::size_t i = 0; i < 6 && i < operands.size(); ++i) {
    if (operands[i].is_number()) v[i] = operands[i].as_number_or(v[i]);
  }
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

Rect intersect_rects(const Rect& a, const Rect& b) {
  const auto span = [](double at, double size) {
    return size < 0 ? std::pair(at + size, at) : std::pair(at, at + size);
  };
  const auto overlap = [](std::pair<double, double> p, std::pair<double, double> q) {
    return p.first != p.second && q.first != q.second && p.second > q.first && q.second > p.first;
  };
  const auto ax = span(a.x, a.width), ay = span(a.y, a.height);
  const auto bx = span(b.x, b.width), by = span(b.y, b.height);
  if (!overlap(ax, bx) || !overlap(ay, by)) return {};
  const double x = std::max(ax.first, bx.first);
  const double y = std::max(ay.first, by.first);
  return {x, y, std::min(ax.second, bx.second) - x, std::min(ay.second, by.second) - y};
}

std::string decode_text_string(std::string_view bytes) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFE ||
      static_cast<unsigned char>(bytes[1]) != 0xFF) {
    return base::to_valid_utf8(bytes);
  }
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 1])));
  }
  return utf16_to_utf8_lossy(units);
}

bool ocg_initially_off(const PdfDocument& doc, std::int32_t number) {
  const PdfObject props = doc.resolve(doc.catalog().dictionary().get("OCProperties"));
  if (!props.has_dictionary()) return false;
  const PdfObject config = doc.resolve(props.dictionary().get("D"));
  if (!config.has_dictionary()) return false;
  const PdfObject off = doc.resolve(config.dictionary().get("OFF"));
  for (const PdfObject& item : off.array()) {
    if (item.kind() == PdfObject::Kind::Reference && item.ref().number == number) return true;
  }
  return false;
}

}  // namespace content

namespace path {

namespace {

bool same_coordinate(double a, double b) {
  if (a != 0 && b != 0) return std::min(std::abs(a), std::abs(b)) >= std::abs(a - b) * 1e12;
  return std::abs(a - b) <= 1e-12;
}

bool same_point(double ax, double ay, double bx, double by) {
  return same_coordinate(ax, bx) && same_coordinate(ay, by);
}

bool snaps(double a, double b) {
  return a == b || std::min(std::abs(a), std::abs(b)) >= std::abs(a - b) * 1e12;
}

// The roots in (0, 1) of a t^2 + b t + c.
void add_roots(double a, double b, double c, std::vector<double>& out) {
  const auto keep = [&](double t) {
    if (t > 0 && t < 1) out.push_back(t);
  };
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > 1e-12) keep(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  keep((root - b) / (2 * a));
  keep((-b - root) / (2 * a));
}

void finish_contour(std::vector<mqli::MqliPathNode>& nodes, std::vector<mqli::MqliContour>& out) {
  if (nodes.empty()) return;
  mqli::MqliContour contour;
  if (nodes.size() >= 3 && std::abs(nodes.back().anchor.x - nodes.front().anchor.x) < 1e-6 &&
      std::abs(nodes.back().anchor.y - nodes.front().anchor.y) < 1e-6) {
    nodes.front().in_handle = nodes.back().in_handle;
    nodes.pop_back();
    contour.closed = true;
  }
  contour.nodes = std::move(nodes);
  nodes = {};
  out.push_back(std::move(contour));
}

}  // namespace

void PdfPathBuilder::reset() {
  elements_.assign(1, Element{});
  subpath_index_ = 0;
  closed_pending_ = false;
}

void PdfPathBuilder::move_to(Point p) {
  closed_pending_ = false;
  if (elements_.back().kind == 0) {
    elements_.back().x = p.x;
    elements_.back().y = p.y;
  } else {
    elements_.push_back({p.x, p.y, 0});
  }
  subpath_index_ = elements_.size() - 1;
}

void PdfPathBuilder::reopen() {
  if (!closed_pending_) return;
  const Element last = elements_.back();
  elements_.push_back({last.x, last.y, 0});
  subpath_index_ = elements_.size() - 1;
  closed_pending_ = false;
}

void PdfPathBuilder::line_to(Point p) {
  reopen();
  const Element& last = elements_.back();
  if (same_point(last.x, last.y, p.x, p.y)) return;
  elements_.push_back({p.x, p.y, 1});
}

void PdfPathBuilder::curve_to(Point c1, Point c2, Point p) {
  reopen();
  const Element& last = elements_.back();
  if (same_point(last.x, last.y, c1.x, c1.y) && same_point(c1.x, c1.y, c2.x, c2.y) &&
      same_point(c2.x, c2.y, p.x, p.y)) {
    return;
  }
  elements_.push_back({c1.x, c1.y, 2});
  elements_.push_back({c2.x, c2.y, 3});
  elements_.push_back({p.x, p.y, 3});
}

void PdfPathBuilder::close_subpath() {
  if (empty()) return;
  closed_pending_ = true;
  const Element start = elements_[std::min(subpath_index_, elements_.size() - 1)];
  Element& last = elements_.back();
  if (last.x == start.x && last.y == start.y) return;
  if (snaps(last.x, start.x) && snaps(last.y, start.y)) {
    last.x = start.x;
    last.y = start.y;
    return;
  }
  elements_.push_back({start.x, start.y, 1});
}

void PdfPathBuilder::add_rect(const Rect& r) {
  closed_pending_ = false;
  move_to({r.x, r.y});
  elements_.push_back({r.x + r.width, r.y, 1});
  elements_.push_back({r.x + r.width, r.y + r.height, 1});
  elements_.push_back({r.x, r.y + r.height, 1});
  elements_.push_back({r.x, r.y, 1});
  closed_pending_ = true;
}

bool PdfPathBuilder::all_finite() const {
  return std::all_of(elements_.begin(), elements_.end(),
                     [](const Element& e) { return std::isfinite(e.x) && std::isfinite(e.y); });
}

Rect PdfPathBuilder::bounds() const {
  if (elements_.empty() || empty()) return {};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const auto add = [&](double x, double y) {
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  };
  std::vector<double> roots;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Element& e = elements_[i];
    if (e.kind == 2 && i > 0 && i + 2 < elements_.size()) {
      const Element& p0 = elements_[i - 1];
      const Element& p2 = elements_[i + 1];
      const Element& p3 = elements_[i + 2];
      add(p3.x, p3.y);
      roots.clear();
      add_roots(-p0.x + 3 * e.x - 3 * p2.x + p3.x, 2 * (p0.x - 2 * e.x + p2.x), e.x - p0.x, roots);
      add_roots(-p0.y + 3 * e.y - 3 * p2.y + p3.y, 2 * (p0.y - 2 * e.y + p2.y), e.y - p0.y, roots);
      for (const double t : roots) {
        const double u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        add(w0 * p0.x + w1 * e.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * e.y + w2 * p2.y + w3 * p3.y);
      }
      i += 2;
      continue;
    }
    add(e.x, e.y);
  }
  if (!(x0 <= x1) || !(y0 <= y1)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

mqli::MqliPath PdfPathBuilder::to_mqli_path(std::uint8_t fill_rule) const {
  mqli::MqliPath out;
  out.even_odd = fill_rule == 1;
  std::vector<mqli::MqliPathNode> nodes;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Element& e = elements_[i];
    const Point p{e.x, e.y};
    if (e.kind == 0) {
      finish_contour(nodes, out.contours);
      nodes.push_back({.in_handle = {}, .out_handle = {}, .anchor = p, .extras = {}, .smooth = false});
    } else if (e.kind == 1) {
      if (!nodes.empty() && std::abs(nodes.back().anchor.x - p.x) < 1e-6 &&
          std::abs(nodes.back().anchor.y - p.y) < 1e-6) {
        continue;
      }
      nodes.push_back({.in_handle = {}, .out_handle = {}, .anchor = p, .extras = {}, .smooth = false});
    } else if (e.kind == 2 && i + 2 < elements_.size()) {
      const Point c2{elements_[i + 1].x, elements_[i + 1].y};
      const Point end{elements_[i + 2].x, elements_[i + 2].y};
      if (!nodes.empty() && !(nodes.back().anchor == p)) nodes.back().out_handle = p;
      mqli::MqliPathNode node{.in_handle = {}, .out_handle = {}, .anchor = end, .extras = {}, .smooth = false};
      if (!(c2 == end)) node.in_handle = c2;
      nodes.push_back(std::move(node));
      i += 2;
    }
  }
  finish_contour(nodes, out.contours);
  for (mqli::MqliContour& contour : out.contours) {
    for (mqli::MqliPathNode& n : contour.nodes) {
      if (!n.in_handle || !n.out_handle) continue;
      const double ix = n.anchor.x - n.in_handle->x, iy = n.anchor.y - n.in_handle->y;
      const double ox = n.out_handle->x - n.anchor.x, oy = n.out_handle->y - n.anchor.y;
      const double cross = ix * oy - iy * ox;
      const double lengths = std::hypot(ix, iy) * std::hypot(ox, oy);
      n.smooth = std::abs(cross) < std::max(lengths, 1.0) * 0.001;
    }
  }
  return out;
}

}  // namespace path

namespace {

std::uint8_t blend_code(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint8_t> kModes[] = {
      {"Multiply", 1},    {"Screen", 2},     {"Overlay", 3}, {"HardLight", 3}, {"SoftLight", 4},
      {"Darken", 5},      {"Lighten", 6},    {"Difference", 7}, {"Exclusion", 7},
      {"ColorDodge", 8},  {"ColorBurn", 9},  {"Hue", 10},     {"Saturation", 11}, {"Color", 12},
      {"Luminosity", 13}};
  for (const auto& [n, code] : kModes) {
    if (n == name) return code;
  }
  return 0;
}

std::uint8_t cap_or_join(const PdfObject& value) {
  const std::int64_t v = value.as_integer_or(0);
  return v == 1 || v == 2 ? static_cast<std::uint8_t>(v) : 0;
}

bool is_paint_op(std::string_view op) {
  return op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" ||
         op == "B*" || op == "b" || op == "b*" || op == "n";
}

}  // namespace

ContentInterpreter::ContentInterpreter(const PdfDocument& doc, mqli::MqliDocument& target,
                                       std::vector<std::string>& notes,
                                       std::optional<std::vector<std::string>> font_families)
    : doc_(doc), target_(target), notes_(notes), font_families_(std::move(font_families)) {}

void ContentInterpreter::note(std::string_view code, std::string_view text) {
  if (note_codes_.emplace(code).second) notes_.emplace_back(text);
}

Point ContentInterpreter::to_page(double x, double y) const {
  return content::transform_point(state_.ctm, {x, y});
}

void ContentInterpreter::give_up() {
  gave_up_ = true;
  note("too-complex", content::kTooComplex);
}

void ContentInterpreter::insert_under(mqli::MqliObject object, const mqli::Uuid& parent) {
  const auto found = list_of_.find(parent);
  if (found == list_of_.end()) {
    // A layer of an earlier page: the target itself.
    io::import::doc::insert_object(target_, std::move(object), parent);
    return;
  }
  const std::size_t list = found->second;
  if (object.kind == mqli::MqliObjectKind::Group) list_of_.emplace(object.id, list);
  // insert_object keeps the list's order: a parent outside the list (the
  // layer itself) takes the object at the end.
  mqli::MqliDocument view;
  view.objects = std::move(layer_lists_[list]);
  io::import::doc::insert_object(view, std::move(object), parent);
  layer_lists_[list] = std::move(view.objects);
  ++pending_objects_;
}

void ContentInterpreter::flush_layers() {
  for (std::vector<mqli::MqliObject>& list : layer_lists_) {
    for (mqli::MqliObject& o : list) target_.objects.push_back(std::move(o));
  }
  layer_lists_.clear();
  list_of_.clear();
  pending_objects_ = 0;
}

mqli::Uuid ContentInterpreter::push_clip_group(mqli::MqliPath outline) {
  mqli::MqliObject group = io::import::doc::new_object(mqli::MqliObjectKind::Group);
  group.name = "Clip Group";
  group.clip = true;
  const mqli::Uuid id = group.id;
  insert(std::move(group));
  mqli::MqliObject clipping = io::import::doc::new_object(mqli::MqliObjectKind::Path);
  clipping.name = "Clipping Path";
  clipping.path = std::move(outline);
  insert_under(std::move(clipping), id);
  return id;
}

void ContentInterpreter::run_page(std::string_view content, const PdfDictionary& resources,
                                  const Matrix& page_matrix, const Rect& clip,
                                  const mqli::Uuid& layer, std::optional<mqli::Uuid> page) {
  state_ = GraphicsState{};
  state_.ctm = page_matrix;
  pattern_space_ = page_matrix;
  state_.parent = layer;
  state_.clip_bounds = clip;
  saved_.clear();
  q_overflow_ = 0;
  path_.reset();
  has_current_point_ = false;
  current_point_ = subpath_start_ = {};
  pending_clip_.reset();
  operands_.clear();
  marked_content_.clear();
  marked_overflow_ = 0;
  pending_text_ = TextRun{};
  text_matrix_ = line_matrix_ = Matrix{};
  page_ = page;
  if (gave_up_) return;
  layer_lists_.emplace_back();
  list_of_.emplace(layer, 0);
  run(content, resources);
  flush_layers();
}

void ContentInterpreter::run(std::string_view content, const PdfDictionary& resources) {
  using K = PdfToken::Kind;
  lexer::PdfLexer lex(content, 0);
  const PdfDictionary* outer = resources_;
  resources_ = &resources;
  struct Restore {
    const PdfDictionary*& at;
    const PdfDictionary* value;
    ~Restore() { at = value; }
  } restore{resources_, outer};
  operands_.clear();
  const auto push = [&](PdfObject value) {
    if (operands_.size() >= content::kMaxOperands) operands_.pop_front();
    operands_.push_back(std::move(value));
  };
  for (;;) {
    const PdfToken& next = lex.peek();
    switch (next.kind) {
      case K::Eof:
        lex.clear_lookahead();
        return;
      case K::ArrayOpen:
      case K::DictOpen:
        push(read_value(lex));
        continue;
      case K::ArrayClose:
      case K::DictClose:
        lex.clear_lookahead();
        continue;
      case K::Number: {
        const PdfToken t = lex.take();
        push(t.is_real ? PdfObject::real(t.value)
                       : PdfObject::integer(saturate_i64(t.value)));
        continue;
      }
      case K::String:
        push(PdfObject::string(lex.take().bytes));
        continue;
      case K::Name:
        push(PdfObject::name(lex.take().bytes));
        continue;
      case K::Keyword:
        break;
    }
    const PdfToken t = lex.take();
    if (t.bytes == "true" || t.bytes == "false") {
      push(PdfObject::boolean(t.bytes == "true"));
      continue;
    }
    if (t.bytes == "null") {
      push(PdfObject());
      continue;
    }
    if (t.bytes == "BI") {
      inline_image(lex, resources);
      operands_.clear();
      continue;
    }
    if (gave_up_) return;
    if (operator_count_ >= content::kMaxOperators || object_count() > content::kMaxObjects) {
      give_up();
      return;
    }
    ++operator_count_;
    const bool go_on = execute(t.bytes, lex, resources);
    operands_.clear();
    if (!go_on || gave_up_) return;
  }
}

double ContentInterpreter::number(std::size_t from_top, double fallback) const {
  if (from_top >= operands_.size()) return fallback;
  const PdfObject& v = operands_[operands_.size() - 1 - from_top];
  return v.is_number() ? v.as_number_or(fallback) : fallback;
}

Point ContentInterpreter::operand_point(std::size_t first) const {
  const auto at = [&](std::size_t i) {
    return i < operands_.size() ? operands_[i].as_number_or(0.0) : 0.0;
  };
  return to_page(at(first), at(first + 1));
}

bool ContentInterpreter::execute(std::string_view op, lexer::PdfLexer& /*lex*/,
                                 const PdfDictionary& resources) {
  const std::size_t n = operands_.size();
  if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re") {
    path_op(op);
  } else if (is_paint_op(op)) {
    if (op == "s" || op == "b" || op == "b*") path_.close_subpath();
    const bool fill = op != "S" && op != "s" && op != "n";
    const bool stroke = op == "S" || op == "s" || op[0] == 'B' || op[0] == 'b';
    const bool even_odd = op.size() == 2 && op[1] == '*';
    paint_path(fill, stroke, even_odd ? 1 : 0);
  } else if (op == "sh") {
    if (n >= 1) fill_shading(resources);
  } else if (op == "W" || op == "W*") {
    pending_clip_ = op == "W" ? 0 : 1;
  } else if (op == "Do") {
    if (n >= 1) do_xobject(resources);
  } else if (op == "BDC" || op == "BMC") {
    if (op == "BMC") {
      marked_content_.push_back(state_.parent);
    } else {
      begin_marked(resources);
    }
  } else if (op == "EMC") {
    if (marked_overflow_ > 0) {
      --marked_overflow_;
    } else if (!marked_content_.empty()) {
      state_.parent = marked_content_.back();
      marked_content_.pop_back();
    }
  } else if (op == "BT" || op == "ET" || op == "Tf" || op == "Td" || op == "TD" || op == "Tm" ||
             op == "T*" || op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
    text_op(op, resources);
  } else {
    graphics_op(op, resources);
  }
  return !gave_up_;
}

void ContentInterpreter::path_op(std::string_view op) {
  const std::size_t n = operands_.size();
  if (op == "m") {
    if (n < 2) return;
    const Point p = operand_point(n - 2);
    path_.move_to(p);
    current_point_ = subpath_start_ = p;
    has_current_point_ = true;
  } else if (op == "l") {
    if (n < 2) return;
    const Point p = operand_point(n - 2);
    if (has_current_point_) {
      path_.line_to(p);
    } else {
      path_.move_to(p);
      subpath_start_ = p;
      has_current_point_ = true;
    }
    current_point_ = p;
  } else if (op == "c" || op == "v" || op == "y") {
    const std::size_t need = op == "c" ? 6 : 4;
    if (n < need) return;
    const std::size_t base = n - need;
    Point c1, c2, end;
    if (op == "c") {
      c1 = operand_point(base);
      c2 = operand_point(base + 2);
      end = operand_point(base + 4);
    } else if (op == "v") {
      c1 = current_point_;
      c2 = operand_point(base);
      end = operand_point(base + 2);
    } else {
      c1 = operand_point(base);
      end = operand_point(base + 2);
      c2 = end;
    }
    if (!has_current_point_) {
      path_.move_to(c1);
      subpath_start_ = c1;
      has_current_point_ = true;
    }
    path_.curve_to(c1, c2, end);
    current_point_ = end;
  } else if (op == "h") {
    if (has_current_point_) path_.close_subpath();
    current_point_ = subpath_start_;
  } else if (op == "re") {
    if (n < 4) return;
    const double x = operands_[n - 4].as_number_or(0), y = operands_[n - 3].as_number_or(0);
    const double w = operands_[n - 2].as_number_or(0), h = operands_[n - 1].as_number_or(0);
    const Point start = to_page(x, y);
    path_.move_to(start);
    path_.line_to(to_page(x + w, y));
    path_.line_to(to_page(x + w, y + h));
    path_.line_to(to_page(x, y + h));
    path_.close_subpath();
    current_point_ = subpath_start_ = start;
    has_current_point_ = true;
  }
}

mqli::MqliPaint ContentInterpreter::current_paint(bool stroke_side, const Rect& bounds) {
  const PdfColorSpace& space = stroke_side ? *state_.stroke_space : *state_.fill_space;
  const std::vector<double> color = stroke_side ? state_.stroke_color : state_.fill_color;
  if (space.family != ColorFamily::Pattern) {
    return mqli::MqliPaint::solid(colorspace::to_rgba(space, color));
  }
  const std::string& name = stroke_side ? state_.stroke_pattern : state_.fill_pattern;
  const PdfObject patterns = resources_ ? doc_.resolve(resources_->get("Pattern")) : PdfObject();
  const PdfObject pattern = doc_.resolve(patterns.dictionary().get(name));
  const std::int64_t type =
      pattern.has_dictionary() ? doc_.resolve(pattern.dictionary().get("PatternType")).as_integer_or(0) : 0;
  if (type == 2) {
    const PdfArray& m = doc_.resolve(pattern.dictionary().get("Matrix")).array();
    const Matrix placed = m.size() == 6 ? content::matrix_from_operands(m) : Matrix{};
    if (auto paint = shading_paint(pattern.dictionary().get("Shading"), bounds,
                                   content::multiply(placed, pattern_space_))) {
      return *paint;
    }
  } else {
    note("tiling-pattern", content::kTilingPattern);
  }
  if (space.base) return mqli::MqliPaint::solid(colorspace::to_rgba(*space.base, color));
  return mqli::MqliPaint::solid(content::kPatternGrey);
}

std::optional<mqli::MqliPaint> ContentInterpreter::shading_paint(const PdfObject& value,
                                                                 const Rect& bounds,
                                                                 const Matrix& m) {
  const PdfObject shading = doc_.resolve(value);
  if (!shading.has_dictionary() || !(bounds.width > 0) || !(bounds.height > 0)) return std::nullopt;
  const PdfDictionary& dict = shading.dictionary();
  const std::int64_t type = doc_.resolve(dict.get("ShadingType")).as_integer_or(0);
  if (type != 2 && type != 3) {
    note("mesh-shading", content::kMeshShading);
    return std::nullopt;
  }
  const ColorSpacePtr space = colorspace::parse(doc_, dict.get("ColorSpace"), notes_);
  const PdfFunction fn = function::read_function(doc_, dict.get("Function"));
  const PdfArray& coords = doc_.resolve(dict.get("Coords")).array();
  double t0 = 0, t1 = 1;
  if (const PdfArray& domain = doc_.resolve(dict.get("Domain")).array(); domain.size() > 1) {
    t0 = domain[0].as_number_or(0);
    t1 = domain[1].as_number_or(1);
  }
  if (fn.kind < 0) return std::nullopt;
  const auto at = [&](std::size_t i) { return coords[i].as_number_or(0); };
  const auto rel = [&](Point p) {
    return Point{(p.x - bounds.x) / bounds.width, (p.y - bounds.y) / bounds.height};
  };
  mqli::MqliPaint paint;
  if (type == 2) {
    if (coords.size() < 4) return std::nullopt;
    paint.kind = mqli::PaintKind::Linear;
    paint.start = rel(content::transform_point(m, {at(0), at(1)}));
    paint.end = rel(content::transform_point(m, {at(2), at(3)}));
  } else {
    if (coords.size() < 6) return std::nullopt;
    const Point c = content::transform_point(m, {at(3), at(4)});
    const double scale = std::hypot(m.a, m.b);
    paint.kind = mqli::PaintKind::Radial;
    paint.start = rel(c);
    paint.end = {(scale * at(5) + c.x - bounds.x) / bounds.width, paint.start.y};
  }
  for (int k = 0; k < content::kGradientStops; ++k) {
    const double offset = k * 0.0625;
    const std::vector<double> out = function::evaluate(fn, {t0 + (t1 - t0) * offset});
    paint.stops.push_back({offset, colorspace::to_rgba(*space, out), {}});
  }
  paint.color = paint.stops.front().color;
  return paint;
}

void ContentInterpreter::fill_shading(const PdfDictionary& resources) {
  const PdfObject& last = operands_.back();
  const PdfDictionary& shadings = doc_.resolve(resources.get("Shading")).dictionary();
  const PdfObject shading =
      last.kind() == PdfObject::Kind::Name ? shadings.get(last.bytes()) : PdfObject();
  const Rect box = state_.clip_bounds;
  if (!(box.width > 0) || !(box.height > 0)) {
    note("unbounded-shading", content::kUnboundedShading);
    return;
  }
  std::optional<mqli::MqliPaint> paint = shading_paint(shading, box, state_.ctm);
  if (!paint) return;
  path::PdfPathBuilder rect;
  rect.add_rect(box);
  mqli::MqliObject object = io::import::doc::new_object(mqli::MqliObjectKind::Path);
  object.name = "Shading";
  object.path = rect.to_mqli_path(0);
  *object.fill = std::move(*paint);
  object.fill->opacity = state_.fill_alpha;
  object.stroke->paint = mqli::MqliPaint{};
  insert(std::move(object));
}

void ContentInterpreter::paint_path(bool fill, bool stroke, std::uint8_t fill_rule) {
  const bool drawable = !path_.empty();
  const bool finite = path_.all_finite();
  if ((fill || stroke) && drawable && !finite) note("out-of-range", content::kOutOfRange);
  if ((fill || stroke) && drawable && finite) {
    const Rect bounds = path_.bounds();
    mqli::MqliObject object = io::import::doc::new_object(mqli::MqliObjectKind::Path);
    object.name = "Path";
    object.path = path_.to_mqli_path(fill_rule);
    *object.fill = mqli::MqliPaint{};
    if (fill) {
      *object.fill = current_paint(false, bounds);
      object.fill->opacity = state_.fill_alpha;
    }
    object.stroke->paint = mqli::MqliPaint{};
    if (stroke) {
      const Matrix& m = state_.ctm;
      const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
      object.stroke->paint = current_paint(true, bounds);
      object.stroke->paint.opacity = state_.stroke_alpha;
      object.stroke->width = std::max(state_.line_width * scale, 0.01);
      object.stroke->cap = static_cast<mqli::LineCap>(state_.line_cap);
      object.stroke->join = static_cast<mqli::LineJoin>(state_.line_join);
      object.stroke->miter_limit = state_.miter_limit;
      object.stroke->dashes.clear();
      for (const double d : state_.dash) object.stroke->dashes.push_back(std::max(d * scale, 0.0));
    }
    object.blend_mode = static_cast<mqli::BlendMode>(state_.blend_mode);
    insert(std::move(object));
  }
  const std::optional<std::uint8_t> clip = pending_clip_;
  pending_clip_.reset();
  if (clip && drawable) {
    if (!finite) {
      note("out-of-range", content::kOutOfRange);
    } else {
      state_.parent = push_clip_group(path_.to_mqli_path(*clip));
      const Rect r = path_.bounds();
      const Rect& cb = state_.clip_bounds;
      state_.clip_bounds = cb.width > 0 && cb.height > 0 ? content::intersect_rects(cb, r) : r;
    }
  }
  path_.reset();
  has_current_point_ = false;
}

void ContentInterpreter::graphics_op(std::string_view op, const PdfDictionary& resources) {
  const std::size_t n = operands_.size();
  GraphicsState& s = state_;
  const auto device_color = [&](bool stroke, ColorFamily family, std::size_t count) {
    std::vector<double> values;
    const std::size_t first = family == ColorFamily::Gray ? n - 1 : 0;
    for (std::size_t i = first; i < first + count; ++i) values.push_back(operands_[i].as_number_or(0));
    (stroke ? s.stroke_space : s.fill_space) = colorspace::device(family);
    (stroke ? s.stroke_color : s.fill_color) = std::move(values);
    (stroke ? s.stroke_pattern : s.fill_pattern).clear();
    if (family == ColorFamily::Cmyk) note("cmyk", colorspace::kCmykNote);
  };
  if (op == "q") {
    if (saved_.size() < content::kMaxSavedStates) {
      saved_.push_back(s);
    } else {
      ++q_overflow_;
      note("q-depth", content::kQDepth);
    }
  } else if (op == "Q") {
    if (q_overflow_ > 0) {
      --q_overflow_;
    } else if (!saved_.empty()) {
      s = std::move(saved_.back());
      saved_.pop_back();
    }
  } else if (op == "cm") {
    if (n == 6) {
      std::vector<PdfObject> ops(operands_.begin(), operands_.end());
      s.ctm = content::multiply(content::matrix_from_operands(ops), s.ctm);
    }
  } else if (op == "w") {
    if (n >= 1) s.line_width = number(0, 1);
  } else if (op == "M") {
    if (n >= 1) s.miter_limit = number(0, 10);
  } else if (op == "J") {
    if (n >= 1) s.line_cap = cap_or_join(operands_.back());
  } else if (op == "j") {
    if (n >= 1) s.line_join = cap_or_join(operands_.back());
  } else if (op == "d") {
    if (n < 2) return;
    s.dash.clear();
    for (const PdfObject& item : operands_[n - 2].array()) s.dash.push_back(item.as_number_or(0));
  } else if (op == "gs") {
    if (n >= 1) apply_ext_gstate(resources);
  } else if (op == "g" || op == "G") {
    if (n >= 1) device_color(op == "G", ColorFamily::Gray, 1);
  } else if (op == "rg" || op == "RG") {
    if (n >= 3) device_color(op == "RG", ColorFamily::Rgb, 3);
  } else if (op == "k" || op == "K") {
    if (n >= 4) device_color(op == "K", ColorFamily::Cmyk, 4);
  } else if (op == "cs" || op == "CS") {
    if (n < 1) return;
    const bool stroke = op == "CS";
    ColorSpacePtr space = resolve_color_space(doc_, operands_.back(), resources, notes_);
    if (space->family == ColorFamily::Cmyk) note("cmyk", colorspace::kCmykNote);
    (stroke ? s.stroke_color : s.fill_color) = colorspace::initial_color(*space);
    (stroke ? s.stroke_space : s.fill_space) = std::move(space);
    (stroke ? s.stroke_pattern : s.fill_pattern).clear();
  } else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
    const bool stroke = op[0] == 'S';
    std::vector<double> values;
    std::string name;
    for (const PdfObject& v : operands_) {
      if (v.is_number()) values.push_back(v.as_number_or(0));
      if (v.kind() == PdfObject::Kind::Name) name = v.bytes();
    }
    if (!name.empty()) {
      (stroke ? s.stroke_pattern : s.fill_pattern) = name;
      if (!values.empty()) (stroke ? s.stroke_color : s.fill_color) = std::move(values);
    } else if (!values.empty()) {
      (stroke ? s.stroke_color : s.fill_color) = std::move(values);
    }
  } else if (op == "Tc") {
    if (n >= 1) s.char_spacing = number(0, 0);
  } else if (op == "Tw") {
    if (n >= 1) s.word_spacing = number(0, 0);
  } else if (op == "Tz") {
    if (n >= 1) s.horizontal_scaling = number(0, 100);
  } else if (op == "TL") {
    if (n >= 1) s.leading = number(0, 0);
  } else if (op == "Ts") {
    if (n >= 1) s.rise = number(0, 0);
  } else if (op == "Tr") {
    if (n >= 1) s.render_mode = static_cast<std::int32_t>(operands_.back().as_integer_or(0));
  }
}

void ContentInterpreter::apply_ext_gstate(const PdfDictionary& resources) {
  const PdfDictionary& states = doc_.resolve(resources.get("ExtGState")).dictionary();
  const PdfObject& last = operands_.back();
  if (last.kind() != PdfObject::Kind::Name) return;
  const PdfObject entry = doc_.resolve(states.get(last.bytes()));
  if (!entry.has_dictionary()) return;
  const PdfDictionary& gs = entry.dictionary();
  if (gs.contains("ca")) state_.fill_alpha = doc_.resolve(gs.get("ca")).as_number_or(1);
  if (gs.contains("CA")) state_.stroke_alpha = doc_.resolve(gs.get("CA")).as_number_or(1);
  if (const PdfObject lw = doc_.resolve(gs.get("LW")); lw.is_number()) {
    state_.line_width = lw.as_number_or(state_.line_width);
  }
  if (gs.contains("BM")) {
    PdfObject bm = doc_.resolve(gs.get("BM"));
    if (bm.kind() == PdfObject::Kind::Array) {
      bm = bm.array().empty() ? PdfObject() : doc_.resolve(bm.array().front());
    }
    state_.blend_mode = bm.kind() == PdfObject::Kind::Name ? blend_code(bm.bytes()) : 0;
  }
  if (gs.contains("SMask") && !doc_.resolve(gs.get("SMask")).is_name("None")) {
    note("smask", content::kSoftMask);
  }
}

void ContentInterpreter::do_xobject(const PdfDictionary& resources) {
  const PdfObject& last = operands_.back();
  if (last.kind() != PdfObject::Kind::Name) return;
  const PdfDictionary& xobjects = doc_.resolve(resources.get("XObject")).dictionary();
  const PdfObject entry = doc_.resolve(xobjects.get(last.bytes()));
  if (entry.kind() != PdfObject::Kind::Stream) return;
  const PdfObject subtype = doc_.resolve(entry.dictionary().get("Subtype"));
  if (subtype.is_name("Form")) draw_form(entry, resources);
  if (subtype.is_name("Image")) {
    const PdfObject raw = xobjects.get(last.bytes());
    place_image(entry, resources,
                raw.kind() == PdfObject::Kind::Reference ? std::optional(raw.ref().number)
                                                         : std::nullopt);
  }
}

void ContentInterpreter::draw_form(const PdfObject& form, const PdfDictionary& resources) {
  if (form_depth_ >= content::kMaxFormDepth) {
    note("form-depth", content::kFormDepth);
    return;
  }
  if (gave_up_) return;
  if (form_count_++ >= content::kMaxForms || object_count() > content::kMaxObjects) {
    give_up();
    return;
  }
  ++form_depth_;
  GraphicsState saved_state = state_;
  path::PdfPathBuilder saved_path = std::move(path_);
  path_ = path::PdfPathBuilder();
  const bool saved_has_point = has_current_point_;
  has_current_point_ = false;
  Operands saved_operands = std::move(operands_);
  operands_.clear();

  const PdfDictionary& dict = form.dictionary();
  const PdfArray& m = doc_.resolve(dict.get("Matrix")).array();
  if (m.size() == 6) state_.ctm = content::multiply(content::matrix_from_operands(m), state_.ctm);
  const Matrix saved_pattern_space = pattern_space_;
  pattern_space_ = state_.ctm;
  const PdfArray& box = doc_.resolve(dict.get("BBox")).array();
  if (box.size() == 4) {
    const double x0 = box[0].as_number_or(0), y0 = box[1].as_number_or(0);
    const double x1 = box[2].as_number_or(0), y1 = box[3].as_number_or(0);
    path::PdfPathBuilder clip;
    clip.move_to(to_page(x0, y0));
    clip.line_to(to_page(x1, y0));
    clip.line_to(to_page(x1, y1));
    clip.line_to(to_page(x0, y1));
    clip.close_subpath();
    if (clip.all_finite()) {
      state_.parent = push_clip_group(clip.to_mqli_path(0));
      const Rect r = clip.bounds();
      const Rect& cb = state_.clip_bounds;
      state_.clip_bounds = cb.width > 0 && cb.height > 0 ? content::intersect_rects(cb, r) : r;
    } else {
      note("out-of-range", content::kOutOfRange);
    }
  }
  const PdfObject own = doc_.resolve(dict.get("Resources"));
  const PdfDictionary form_resources =
      own.has_dictionary() && !own.dictionary().empty() ? own.dictionary() : resources;
  DecodedStream decoded = doc_.decode(form);
  for (std::string& text : decoded.notes) notes_.push_back(std::move(text));
  run(decoded.data, form_resources);

  state_ = std::move(saved_state);
  pattern_space_ = saved_pattern_space;
  path_ = std::move(saved_path);
  has_current_point_ = saved_has_point;
  operands_ = std::move(saved_operands);
  --form_depth_;
}

void ContentInterpreter::begin_marked(const PdfDictionary& resources) {
  if (marked_content_.size() >= content::kMaxMarkedContent) {
    ++marked_overflow_;
    return;
  }
  marked_content_.push_back(state_.parent);
  const std::size_t n = operands_.size();
  if (n < 2 || !operands_[n - 2].is_name("OC") || operands_[n - 1].kind() != PdfObject::Kind::Name) {
    return;
  }
  const PdfDictionary& props = doc_.resolve(resources.get("Properties")).dictionary();
  const PdfObject entry = props.get(operands_[n - 1].bytes());
  if (entry.kind() != PdfObject::Kind::Reference) return;
  const std::int32_t number = entry.ref().number;
  const PdfObject group = doc_.resolve(entry);
  if (!group.has_dictionary()) return;
  const auto key = std::pair(page_, number);
  if (const auto found = optional_layers_.find(key); found != optional_layers_.end()) {
    state_.parent = found->second;
    return;
  }
  const PdfObject name = doc_.resolve(group.dictionary().get("Name"));
  std::string text =
      name.kind() == PdfObject::Kind::String ? content::decode_text_string(name.bytes()) : "";
  if (text.empty()) text = "Layer";
  mqli::MqliObject layer = io::import::doc::new_layer(text, layer_count_);
  layer.visible = !content::ocg_initially_off(doc_, number);
  layer.page = page_;
  ++layer_count_;
  const mqli::Uuid id = layer.id;
  if (layer_lists_.empty()) {
    target_.objects.push_back(std::move(layer));
  } else {
    list_of_.emplace(id, layer_lists_.size());
    layer_lists_.emplace_back().push_back(std::move(layer));
    ++pending_objects_;
  }
  optional_layers_.emplace(key, id);
  state_.parent = id;
}

PdfObject ContentInterpreter::read_value(lexer::PdfLexer& lex) {
  using K = PdfToken::Kind;
  struct Frame {
    bool is_array = true;
    PdfArray items;
    PdfDictionary dict;
    Bytes key;
    bool has_key = false;
  };
  const auto scalar = [](const PdfToken& t) {
    switch (t.kind) {
      case K::Number:
        return t.is_real ? PdfObject::real(t.value) : PdfObject::integer(saturate_i64(t.value));
      case K::String:
        return PdfObject::string(t.bytes);
      case K::Name:
        return PdfObject::name(t.bytes);
      default:
        if (t.bytes == "true" || t.bytes == "false") return PdfObject::boolean(t.bytes == "true");
        return PdfObject();
    }
  };
  std::vector<Frame> stack;
  std::size_t kept = 0;
  bool cut = false;
  for (;;) {
    PdfToken t = lex.take();
    PdfObject value;
    if (t.kind == K::ArrayOpen || t.kind == K::DictOpen) {
      if (stack.size() < content::kMaxOperandDepth) {
        stack.push_back(Frame{.is_array = t.kind == K::ArrayOpen, .items = {}, .dict = {}, .key = {}, .has_key = false});
        continue;
      }
      cut = true;
    } else if (t.kind == K::ArrayClose || t.kind == K::DictClose || t.kind == K::Eof) {
      if (stack.empty()) return PdfObject();
      Frame done = std::move(stack.back());
      stack.pop_back();
      value = done.is_array ? PdfObject::array(std::move(done.items))
                            : PdfObject::dictionary(std::move(done.dict));
      if (t.kind == K::Eof) {
        // Close every open container at the end of the data.
        while (!stack.empty()) {
          Frame& up = stack.back();
          if (up.is_array) {
            up.items.push_back(std::move(value));
          } else if (up.has_key) {
            up.dict.set(std::move(up.key), std::move(value));
          }
          Frame outer = std::move(stack.back());
          stack.pop_back();
          value = outer.is_array ? PdfObject::array(std::move(outer.items))
                                 : PdfObject::dictionary(std::move(outer.dict));
        }
      }
      if (stack.empty()) {
        if (cut) note("operand-size", content::kOperandTooLong);
        return value;
      }
    } else {
      if (stack.empty()) return scalar(t);
      value = scalar(t);
    }
    Frame& top = stack.back();
    if (!top.is_array && !top.has_key) {
      if (value.kind() == PdfObject::Kind::Name) {
        top.key = Bytes(value.bytes());
        top.has_key = true;
      }
      continue;
    }
    if (kept >= content::kMaxOperandItems) {
      cut = true;
      top.has_key = false;
      continue;
    }
    ++kept;
    if (top.is_array) {
      top.items.push_back(std::move(value));
    } else {
      top.dict.set(std::move(top.key), std::move(value));
      top.key.clear();
      top.has_key = false;
    }
  }
}

void ContentInterpreter::inline_image(lexer::PdfLexer& lex, const PdfDictionary& resources) {
  static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
      {"W", "Width"},    {"H", "Height"},      {"D", "Decode"},       {"F", "Filter"},
      {"I", "Interpolate"}, {"L", "Length"},   {"IM", "ImageMask"},   {"DP", "DecodeParms"},
      {"CS", "ColorSpace"}, {"BPC", "BitsPerComponent"}};
  using K = PdfToken::Kind;
  PdfDictionary dict;
  for (;;) {
    const PdfToken& t = lex.peek();
    if (t.kind == K::Eof) break;
    if (t.is_keyword("ID")) {
      lex.clear_lookahead();
      break;
    }
    if (t.kind != K::Name) {
      lex.clear_lookahead();
      continue;
    }
    Bytes key = lex.take().bytes;
    for (const auto& [short_key, long_key] : kAbbreviations) {
      if (key == short_key) key = long_key;
    }
    const PdfToken& value_token = lex.peek();
    if (value_token.is_keyword("ID") || value_token.kind == K::Eof) break;
    dict.set(std::move(key), read_value(lex));
  }
  std::int64_t length = -1;
  if (const PdfObject l = dict.get("Length"); l.is_number()) {
    length = l.as_integer_or(-1);
  } else if (!dict.contains("Filter")) {
    const std::int64_t w = dict.get("Width").as_integer_or(0);
    const std::int64_t h = dict.get("Height").as_integer_or(0);
    std::int64_t bits = 1, comps = 1;
    if (!dict.get("ImageMask").as_bool()) {
      const PdfObject bpc = dict.get("BitsPerComponent");
      bits = bpc.is_number() ? std::clamp<std::int64_t>(bpc.as_integer_or(8), 1, 32) : 8;
      const PdfObject cs = dict.get("ColorSpace");
      if (cs.is_name("RGB") || cs.is_name("DeviceRGB")) comps = 3;
      if (cs.is_name("CMYK") || cs.is_name("DeviceCMYK")) comps = 4;
    }
    constexpr std::int64_t kMaxSide = 16'777'216;
    if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide) length = h * ((comps * w * bits + 7) / 8);
  }
  Bytes data = lexer::read_inline_image_data(lex, length);
  if (gave_up_) return;
  place_image(object::new_stream(std::move(dict), std::move(data)), resources, std::nullopt);
}

}  // namespace io::pdf
