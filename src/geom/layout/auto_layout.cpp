#include "geom/layout/auto_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace geom::auto_layout {
namespace {

// At most `max`, then at least `min`: the minimum wins a conflict.
double limit(double v, std::optional<double> max, std::optional<double> min) {
  if (max) v = std::min(v, *max);
  if (min) v = std::max(v, *min);
  return v;
}

double align(Alignment a, double spare) {
  switch (a) {
    case Alignment::Center:
      return spare / 2.0;
    case Alignment::End:
      return spare;
    case Alignment::Start:
      break;
  }
  return 0.0;
}

struct Placed {
  std::vector<Rect> rects;
  double width = 0.0;
  double height = 0.0;
};

// Filling items of a row share the free width; items that would leave their
// limits are frozen there, the side with the larger total excess first.
void distribute_row(std::span<const LayoutItem> items, std::vector<std::size_t> remaining,
                    double free, std::vector<double>& main) {
  while (!remaining.empty()) {
    double share = std::max(free / static_cast<double>(remaining.size()), 1.0);
    std::vector<double> target(remaining.size());
    std::vector<std::size_t> over_min, over_max;
    double min_excess = 0.0, max_excess = 0.0;
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const LayoutItem& it = items[remaining[k]];
      target[k] = limit(share, it.maxWidth, it.minWidth);
      if (target[k] > share + 1e-9) {
        over_min.push_back(k);
        min_excess += target[k] - share;
      } else if (target[k] < share - 1e-9) {
        over_max.push_back(k);
        max_excess += share - target[k];
      }
    }
    if (over_min.empty() && over_max.empty()) {
      for (std::size_t i : remaining) main[i] = share;
      return;
    }
    const std::vector<std::size_t>& frozen = min_excess >= max_excess ? over_min : over_max;
    std::vector<std::size_t> next;
    std::size_t f = 0;
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      if (f < frozen.size() && frozen[f] == k) {
        main[remaining[k]] = target[k];
        free -= target[k];
        ++f;
      } else {
        next.push_back(remaining[k]);
      }
    }
    remaining = std::move(next);
  }
}

Placed single_line(const LayoutSettings& s, const Rect& frame, std::span<const LayoutItem> items,
                   const std::vector<double>& widths, const std::vector<double>& heights) {
  const bool horiz = s.direction == Direction::Horizontal;
  const double fw = frame.width(), fh = frame.height();
  const Sizing frame_main = horiz ? s.width : s.height;
  const Sizing frame_cross = horiz ? s.height : s.width;
  const double main_pad =
      horiz ? s.padding.left + s.padding.right : s.padding.top + s.padding.bottom;
  const double cross_pad =
      horiz ? s.padding.top + s.padding.bottom : s.padding.left + s.padding.right;
  const double frame_main_size = horiz ? fw : fh;
  const double frame_cross_size = horiz ? fh : fw;
  const std::size_t n = items.size();

  std::vector<double> main(n), cross(n);
  std::vector<bool> fills(n), stretches(n);
  for (std::size_t i = 0; i < n; ++i) {
    main[i] = horiz ? widths[i] : heights[i];
    cross[i] = horiz ? heights[i] : widths[i];
    fills[i] =
        frame_main != Sizing::Hug && (horiz ? items[i].width : items[i].height) == Sizing::Fill;
    stretches[i] = (horiz ? items[i].height : items[i].width) == Sizing::Fill;
  }

  const double gaps = (n >= 2 && !s.spaceBetween) ? static_cast<double>(n - 1) * s.gap : 0.0;
  double fixed = 0.0;
  std::optional<double> content_cross;
  for (std::size_t i = 0; i < n; ++i) {
    if (!fills[i]) fixed += main[i];
    if (!stretches[i]) content_cross = std::max(content_cross.value_or(cross[i]), cross[i]);
  }
  // A row that stacks below a width measures its stretched items by the
  // height they hug, as the column it turns into would.
  bool all_stretch = std::ranges::all_of(stretches, [](bool b) { return b; });
  if (horiz && s.stackBelow && n >= 1 && all_stretch && s.height == Sizing::Hug) {
    content_cross.reset();
    for (std::size_t i = 0; i < n; ++i) {
      double h = items[i].hugHeight.value_or(heights[i]);
      content_cross = std::max(content_cross.value_or(h), h);
    }
  }

  double inner_main = 0.0;
  if (frame_main == Sizing::Hug) {
    inner_main = gaps + fixed;
    if (horiz)
      inner_main = std::max(limit(inner_main + main_pad, s.maxWidth, s.minWidth) - main_pad, 0.0);
  } else {
    inner_main = std::max(frame_main_size - main_pad, 0.0);
  }
  double inner_cross = 0.0;
  if (frame_cross == Sizing::Hug && content_cross) {
    inner_cross = *content_cross;
    if (!horiz)
      inner_cross =
          std::max(limit(inner_cross + cross_pad, s.maxWidth, s.minWidth) - cross_pad, 0.0);
  } else if (!horiz && s.width == Sizing::Hug) {
    inner_cross = std::max(limit(frame_cross_size, s.maxWidth, s.minWidth) - cross_pad, 0.0);
  } else {
    inner_cross = std::max(frame_cross_size - cross_pad, 0.0);
  }

  Placed out;
  double new_main = frame_main == Sizing::Hug ? inner_main + main_pad : frame_main_size;
  double new_cross = frame_cross == Sizing::Hug ? inner_cross + cross_pad : frame_cross_size;
  out.width = horiz ? new_main : new_cross;
  out.height = horiz ? new_cross : new_main;

  std::vector<std::size_t> filling;
  for (std::size_t i = 0; i < n; ++i)
    if (fills[i]) filling.push_back(i);
  const double free = inner_main - fixed - gaps;
  if (!filling.empty()) {
    if (horiz) {
      distribute_row(items, filling, free, main);
    } else {
      double each = std::max(free / static_cast<double>(filling.size()), 1.0);
      for (std::size_t i : filling) main[i] = each;
    }
  }

  double sum = 0.0;
  for (double m : main) sum += m;
  double step = s.gap;
  double pos = 0.0;
  if (s.spaceBetween && n > 1) {
    step = std::max((inner_main - sum) / static_cast<double>(n - 1), 0.0);
  } else {
    double d = inner_main - (gaps + sum);
    if (filling.empty())
      pos = align(s.primary, d);
    else if (d > 1e-9)
      pos = align(s.primary, d);
  }

  const Point inner_origin{frame.x0 + s.padding.left, frame.y0 + s.padding.top};
  out.rects.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    double c = cross[i];
    if (stretches[i]) {
      c = inner_cross;
      if (!horiz && items[i].width != Sizing::Fixed)
        c = limit(c, items[i].maxWidth, items[i].minWidth);
    }
    double offset = align(s.counter, inner_cross - c);
    Point o = inner_origin + (horiz ? Point{pos, offset} : Point{offset, pos});
    Point size = horiz ? Point{main[i], c} : Point{c, main[i]};
    out.rects.push_back(Rect::from_points(o, o + size));
    pos += main[i] + step;
  }
  return out;
}

Placed wrapped_rows(const LayoutSettings& s, const Rect& frame, std::span<const LayoutItem> items,
                    const std::vector<double>& heights) {
  const double fw = frame.width(), fh = frame.height();
  const Padding& pad = s.padding;
  const bool hug_w = s.width == Sizing::Hug;
  const double avail =
      hug_w ? std::numeric_limits<double>::infinity() : std::max(fw - pad.left - pad.right, 0.0);
  const std::size_t n = items.size();

  std::vector<double> base(n);
  for (std::size_t i = 0; i < n; ++i) {
    const LayoutItem& it = items[i];
    switch (it.width) {
      case Sizing::Fixed:
        base[i] = it.item_width;
        break;
      case Sizing::Hug:
        base[i] = limit(it.item_width, it.maxWidth, it.minWidth);
        break;
      case Sizing::Fill:
        base[i] = it.minWidth ? *it.minWidth : limit(it.item_width, it.maxWidth, std::nullopt);
        break;
    }
  }

  struct Row {
    std::vector<std::size_t> items;
    double total = 0.0;
    double height = 0.0;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) {
    if (rows.empty() ||
        (!rows.back().items.empty() && rows.back().total + s.gap + base[i] > avail + 1e-6))
      rows.emplace_back();
    Row& row = rows.back();
    row.total += (row.items.empty() ? 0.0 : s.gap) + base[i];
    row.height = row.items.empty() ? heights[i] : std::max(row.height, heights[i]);
    row.items.push_back(i);
  }

  std::vector<double> size = base;
  if (!hug_w) {
    for (Row& row : rows) {
      double free = avail - row.total;
      if (!(free > 1e-9)) continue;
      std::vector<std::size_t> set;
      for (std::size_t i : row.items)
        if (items[i].width == Sizing::Fill && (items[i].minWidth || items[i].maxWidth))
          set.push_back(i);
      while (free > 1e-9 && !set.empty()) {
        double share = free / static_cast<double>(set.size());
        std::vector<std::size_t> next;
        for (std::size_t i : set) {
          if (items[i].maxWidth && base[i] + share > *items[i].maxWidth + 1e-9) {
            size[i] = std::max(*items[i].maxWidth, base[i]);
            free -= size[i] - base[i];
          } else {
            next.push_back(i);
          }
        }
        if (next.size() == set.size()) {
          for (std::size_t i : set) size[i] = base[i] + share;
          break;
        }
        set = std::move(next);
      }
      row.total = 0.0;
      for (std::size_t k = 0; k < row.items.size(); ++k)
        row.total += (k == 0 ? 0.0 : s.gap) + size[row.items[k]];
    }
  }

  double content_h = 0.0, widest = 0.0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    content_h += (r == 0 ? 0.0 : s.counterGap) + rows[r].height;
    widest = std::max(widest, rows[r].total);
  }
  Placed out;
  out.width = hug_w ? limit(widest + pad.left + pad.right, s.maxWidth, s.minWidth) : fw;
  out.height = s.height == Sizing::Hug ? content_h + pad.top + pad.bottom : fh;

  const double inner_w = out.width - pad.left - pad.right;
  const double inner_h = out.height - pad.top - pad.bottom;
  const double item_align = s.counter == Alignment::Center ? 0.5
                            : s.counter == Alignment::End  ? 1.0
                                                           : 0.0;
  out.rects.resize(n);
  double y = frame.y0 + pad.top + align(s.counter, inner_h - content_h);
  for (const Row& row : rows) {
    double x = frame.x0 + pad.left + align(s.primary, inner_w - row.total);
    for (std::size_t i : row.items) {
      double iy = y + (row.height - heights[i]) * item_align;
      out.rects[i] = Rect::from_points({x, iy}, {x + size[i], iy + heights[i]});
      x += size[i] + s.gap;
    }
    y += row.height + s.counterGap;
  }
  return out;
}

}  // namespace

LayoutResult layout(const LayoutSettings& settings, std::span<const LayoutItem> items_in) {
  LayoutSettings s = settings;
  const Rect frame = Rect::from_points(s.frame.origin(), {s.frame.x1, s.frame.y1});
  std::vector<LayoutItem> items(items_in.begin(), items_in.end());

  if (s.direction == Direction::Horizontal && s.width != Sizing::Hug && s.stackBelow &&
      *s.stackBelow - frame.width() > 1e-6) {
    s.direction = Direction::Vertical;
    s.wrap = false;
    s.spaceBetween = false;
    std::swap(s.primary, s.counter);
    for (LayoutItem& it : items) {
      if (it.height == Sizing::Fill && it.hugHeight) {
        it.item_height = *it.hugHeight;
        it.height = Sizing::Hug;
      }
    }
  }

  std::vector<double> widths(items.size()), heights(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LayoutItem& it = items[i];
    widths[i] =
        it.width == Sizing::Fixed ? it.item_width : limit(it.item_width, it.maxWidth, it.minWidth);
    heights[i] = it.item_height;
  }

  Placed placed = s.wrap && s.direction == Direction::Horizontal
                      ? wrapped_rows(s, frame, items, heights)
                      : single_line(s, frame, items, widths, heights);

  LayoutResult out;
  out.rects = std::move(placed.rects);
  if (std::abs(placed.width - frame.width()) < 1e-6 &&
      std::abs(placed.height - frame.height()) < 1e-6) {
    out.width = frame.width();
    out.height = frame.height();
    out.changed = false;
  } else {
    out.width = std::max(placed.width, 0.01);
    out.height = std::max(placed.height, 0.01);
    out.changed = true;
  }
  return out;
}

namespace {

std::pair<double, double> constrain_axis(double a, double b, double c, double d, double e, double f,
                                         Constraint k) {
  switch (k) {
    case ConstraintEnd:
      return {a + (f - d), b + (f - d)};
    case ConstraintBoth:
      return {a + (e - c), std::max(b + (f - d), a + (e - c) + 0.01)};
    case ConstraintCenter: {
      double m = ((e + f) - (c + d)) / 2.0;
      return {a + m, b + m};
    }
    case ConstraintScale: {
      double s = d - c > 1e-9 ? (f - e) / (d - c) : 1.0;
      return {e + s * (a - c), e + s * (b - c)};
    }
    case ConstraintStart:
      break;
  }
  return {a + (e - c), b + (e - c)};
}

}  // namespace

Rect constrain_child(const Rect& child, const Rect& old_frame, const Rect& new_frame,
                     Constraint horizontal, Constraint vertical) {
  auto [x0, x1] = constrain_axis(child.x0, child.x1, old_frame.x0, old_frame.x1, new_frame.x0,
                                 new_frame.x1, horizontal);
  auto [y0, y1] = constrain_axis(child.y0, child.y1, old_frame.y0, old_frame.y1, new_frame.y0,
                                 new_frame.y1, vertical);
  return {x0, y0, x1, y1};
}

}  // namespace geom::auto_layout
