#include "io/svg/xml.hpp"

#include <cstring>
#include <unordered_set>

#include "base/utf8.hpp"

namespace io::svg::xml {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool all_space(std::string_view s) {
  for (char c : s)
    if (!is_space(c)) return false;
  return true;
}

// One character reference's code, or none.
std::optional<char32_t> numeric_reference(std::string_view name) {
  // name starts after '#'
  bool hex = false;
  if (!name.empty() && (name.front() == 'x' || name.front() == 'X')) {
    hex = true;
    name.remove_prefix(1);
  }
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

bool decode_one(std::string_view name, std::string& out) {
  if (name == "lt") out.push_back('<');
  else if (name == "gt") out.push_back('>');
  else if (name == "amp") out.push_back('&');
  else if (name == "quot") out.push_back('"');
  else if (name == "apos") out.push_back('\'');
  else if (!name.empty() && name.front() == '#') {
    const auto code = numeric_reference(name.substr(1));
    if (!code) return false;
    if (*code == 0) out.push_back('\0');
    else base::append_utf8(out, *code);
  } else {
    return false;
  }
  return true;
}

struct Tokenizer {
  std::string_view text;
  XmlEvents out;
  std::vector<std::string> stack;
  std::size_t top_level = 0;

  void emit_end(std::string name) {
    XmlEvent e;
    e.kind = XmlEventKind::End;
    e.name = std::move(name);
    out.events.push_back(std::move(e));
  }

  // Reads the start tag at `pos` (just after '<'); returns the position after
  // it and whether reading must stop.
  std::pair<std::size_t, bool> start_tag(std::size_t pos) {
    const std::size_t n = text.size();
    std::size_t i = pos;
    auto name_end = [&](char c) { return is_space(c) || c == '/' || c == '>'; };
    while (i < n && !name_end(text[i])) ++i;
    std::string_view name = text.substr(pos, i - pos);
    bool clean = !name.empty();
    bool self_closing = false;
    bool stop = false;
    std::vector<std::pair<std::string_view, std::string_view>> raw;
    for (;;) {
      if (i >= n) {
        clean = false;
        stop = true;
        break;
      }
      const char c = text[i];
      if (is_space(c)) {
        ++i;
        continue;
      }
      if (c == '>') {
        ++i;
        break;
      }
      if (c == '/') {
        std::size_t j = i + 1;
        while (j < n && is_space(text[j])) ++j;
        if (j < n && text[j] == '>') {
          self_closing = true;
          i = j + 1;
          break;
        }
        clean = false;
        i = j;
        continue;
      }
      const std::size_t a = i;
      while (i < n && !is_space(text[i]) && text[i] != '/' && text[i] != '=' && text[i] != '>') ++i;
      const std::string_view attr = text.substr(a, i - a);
      if (attr.empty()) clean = false;
      while (i < n && is_space(text[i])) ++i;
      if (i >= n) continue;
      if (text[i] != '=') {
        clean = false;
        continue;
      }
      ++i;
      while (i < n && is_space(text[i])) ++i;
      if (i >= n) continue;
      if (text[i] == '"' || text[i] == '\'') {
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos) {
          i = n;
          continue;
        }
        if (!attr.empty()) raw.emplace_back(attr, text.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
      while (i < n && !is_space(text[i]) && text[i] != '/' && text[i] != '>') ++i;
      clean = false;
    }
    if (!clean) out.well_formed = false;
    if (name.empty()) return {i, stop};
    if (stack.empty()) {
      ++top_level;
      if (top_level > 1) out.well_formed = false;
    }
    XmlEvent e;
    e.kind = XmlEventKind::Start;
    e.name = std::string(name);
    e.self_closing = self_closing;
    e.attributes.reserve(raw.size());
    if (raw.size() > 1 && raw.size() <= 16) {
      for (std::size_t a = 1; a < raw.size(); ++a)
        for (std::size_t b = 0; b < a; ++b)
          if (raw[a].first == raw[b].first) out.well_formed = false;
    } else if (raw.size() > 16) {
      std::unordered_set<std::string_view, base::KeyedHash> seen;
      seen.reserve(raw.size());
      for (const auto& [k, v] : raw)
        if (!seen.insert(k).second) out.well_formed = false;
    }
    for (const auto& [k, v] : raw) {
      e.attributes.push_back({std::string(k), decode_entities(v, out.well_formed)});
    }
    if (!self_closing) {
      if (stack.size() >= kMaxDepth) {
        out.well_formed = false;
      } else {
        stack.emplace_back(name);
      }
    }
    out.events.push_back(std::move(e));
    if (self_closing) emit_end(std::string(name));
    return {i, stop};
  }

  void run() {
    const std::size_t n = text.size();
    out.well_formed = true;
    std::size_t pos = 0;
    while (pos < n) {
      if (text[pos] != '<') {
        std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) lt = n;
        const std::string_view run = text.substr(pos, lt - pos);
        if (stack.empty()) {
          if (!all_space(run)) out.well_formed = false;
        } else {
          XmlEvent e;
          e.kind = XmlEventKind::Text;
          e.text = decode_entities(run, out.well_formed);
          out.events.push_back(std::move(e));
        }
        pos = lt;
        continue;
      }
      const std::string_view rest = text.substr(pos);
      if (rest.starts_with("<!--")) {
        const std::size_t close = text.find("-->", pos + 4);
        if (close == std::string_view::npos) {
          out.well_formed = false;
          break;
        }
        pos = close + 3;
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        const std::size_t close = text.find("]]>", pos + 9);
        if (close == std::string_view::npos) {
          out.well_formed = false;
          break;
        }
        if (stack.empty()) {
          out.well_formed = false;
        } else {
          XmlEvent e;
          e.kind = XmlEventKind::Text;
          e.text = std::string(text.substr(pos + 9, close - pos - 9));
          out.events.push_back(std::move(e));
        }
        pos = close + 3;
        continue;
      }
      if (rest.starts_with("<?")) {
        const std::size_t close = text.find("?>", pos);
        if (close == std::string_view::npos) {
          out.well_formed = false;
          break;
        }
        pos = close + 2;
        continue;
      }
      if (rest.starts_with("<!")) {
        long depth = 0;
        std::size_t i = pos;
        bool found = false;
        for (; i < n; ++i) {
          const char c = text[i];
          if (c == '[') ++depth;
          else if (c == ']') --depth;
          else if (c == '>' && depth < 1) {
            found = true;
            break;
          }
        }
        if (!found) {
          out.well_formed = false;
          break;
        }
        pos = i + 1;
        continue;
      }
      if (rest.starts_with("</")) {
        const std::size_t gt = text.find('>', pos + 2);
        if (gt == std::string_view::npos) {
          out.well_formed = false;
          break;
        }
        std::string name(base::trim_white_space(text.substr(pos + 2, gt - pos - 2)));
        if (stack.empty()) {
          out.well_formed = false;
        } else if (stack.back() == name) {
          stack.pop_back();
        } else {
          out.well_formed = false;
          std::size_t at = stack.size();
          while (at > 0 && stack[at - 1] != name) --at;
          if (at > 0) {
            while (stack.size() > at) {
              emit_end(std::move(stack.back()));
              stack.pop_back();
            }
            stack.pop_back();
          }
        }
        emit_end(std::move(name));
        pos = gt + 1;
        continue;
      }
      const auto [next, stop] = start_tag(pos + 1);
      pos = next;
      if (stop) break;
    }
    if (!stack.empty()) out.well_formed = false;
    while (!stack.empty()) {
      emit_end(std::move(stack.back()));
      stack.pop_back();
    }
    if (top_level == 0) out.well_formed = false;
  }
};

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::string decode_entities(std::string_view raw, bool& well_formed) {
  std::size_t amp = raw.find('&');
  if (amp == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(raw.substr(from, amp - from));
    const std::size_t semi = raw.substr(0, std::min(raw.size(), amp + 12)).find(';', amp + 1);
    if (semi != std::string_view::npos && decode_one(raw.substr(amp + 1, semi - amp - 1), out)) {
      from = semi + 1;
    } else {
      out.push_back('&');
      well_formed = false;
      from = amp + 1;
    }
    amp = raw.find('&', from);
  }
  out.append(raw.substr(from));
  return out;
}

XmlEvents tokenize(std::string_view text) {
  Tokenizer t;
  t.text = text;
  if (text.empty()) return {};
  t.run();
  return std::move(t.out);
}

XmlTree build_tree(XmlEvents events) {
  XmlTree tree;
  std::vector<std::size_t> stack;
  std::size_t count = 0;
  std::size_t text_depth = 0;
  bool first_top = true;
  for (XmlEvent& e : events.events) {
    switch (e.kind) {
      case XmlEventKind::Start: {
        XmlElement el;
        for (const XmlAttribute& a : e.attributes) {
          if (a.name == "style") {
            el.style = syntax::parse_style_attribute(a.value);
            break;
          }
        }
        if (!stack.empty()) el.parent = stack.back();
        std::string_view id;
        bool has_id = false;
        for (const XmlAttribute& a : e.attributes) {
          if (a.name == "id") {
            id = a.value;
            has_id = true;
            break;
          }
        }
        el.number = count;
        el.name = std::move(e.name);
        el.self_closing = e.self_closing;
        const std::size_t index = tree.nodes.size();
        if (el.parent) {
          tree.nodes[*el.parent].children.push_back(index);
        } else if (first_top) {
          first_top = false;
          if (el.name == "svg") tree.root = index;
        }
        if (has_id && !id.empty() && !tree.ids.contains(id)) tree.ids.emplace(std::string(id), index);
        const bool is_text = el.name == "text";
        el.attributes = std::move(e.attributes);
        tree.nodes.push_back(std::move(el));
        stack.push_back(index);
        ++count;
        if (is_text) ++text_depth;
        break;
      }
      case XmlEventKind::End:
        if (!stack.empty()) {
          if (tree.nodes[stack.back()].name == "text" && text_depth > 0) --text_depth;
          stack.pop_back();
        }
        break;
      case XmlEventKind::Text:
        if (text_depth > 0 && !stack.empty()) {
          XmlElement t;
          t.parent = stack.back();
          t.name = "#text";
          t.text = std::move(e.text);
          tree.nodes[stack.back()].children.push_back(tree.nodes.size());
          tree.nodes.push_back(std::move(t));
        }
        break;
    }
  }
  return tree;
}

std::string_view attribute(const XmlTree& tree, std::size_t node, std::string_view name) {
  for (const XmlAttribute& a : tree.nodes[node].attributes)
    if (a.name == name) return base::trim_white_space(a.value);
  return {};
}

std::string_view property(const XmlTree& tree, std::size_t node, std::string_view name) {
  const StyleMap& style = tree.nodes[node].style;
  if (!style.empty()) {
    if (const auto found = style.find(name); found != style.end()) return found->second;
  }
  return attribute(tree, node, name);
}

std::string_view inherited_property(const XmlTree& tree, std::size_t node, std::string_view name) {
  std::optional<std::size_t> at = node;
  for (std::size_t steps = 0; at && steps < tree.nodes.size(); ++steps) {
    const std::string_view v = property(tree, *at, name);
    if (!v.empty() && v != "inherit") return v;
    at = tree.nodes[*at].parent;
  }
  return {};
}

}  // namespace io::svg::xml

namespace io::svg::syntax {

xml::StyleMap parse_style_attribute(std::string_view text) {
  xml::StyleMap out;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t semi = text.find(';', from);
    if (semi == std::string_view::npos) semi = text.size();
    const std::string_view piece = text.substr(from, semi - from);
    from = semi + 1;
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(base::trim_white_space(piece.substr(0, colon)));
    if (name.empty()) continue;
    // Property names are ASCII; other letters never name one.
    for (char& c : name)
      if (xml::is_ascii_upper(c)) c = static_cast<char>(c - 'A' + 'a');
    std::string_view value = base::trim_white_space(piece.substr(colon + 1));
    if (value.ends_with("!important")) {
      value.remove_suffix(10);
      value = base::trim_white_space(value);
    }
    out.insert_or_assign(std::move(name), std::string(value));
  }
  return out;
}

}  // namespace io::svg::syntax
