#include "io/pdf/function.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

namespace io::pdf {

void calc_stack_push(CalcOperandStack& stack, double value) {
  if (stack.size() >= kCalcStackLimit) return;
  stack.push_back(value);
}

namespace function {

namespace {

constexpr std::array<std::pair<std::string_view, CalcOp>, 41> kOps = {{
    {"abs", CalcOp::Abs},
    {"add", CalcOp::Add},
    {"sub", CalcOp::Sub},
    {"mul", CalcOp::Mul},
    {"div", CalcOp::Div},
    {"idiv", CalcOp::Idiv},
    {"mod", CalcOp::Mod},
    {"neg", CalcOp::Neg},
    {"sqrt", CalcOp::Sqrt},
    {"exp", CalcOp::Exp},
    {"ln", CalcOp::Ln},
    {"log", CalcOp::Log},
    {"sin", CalcOp::Sin},
    {"cos", CalcOp::Cos},
    {"atan", CalcOp::Atan},
    {"floor", CalcOp::Floor},
    {"ceiling", CalcOp::Ceiling},
    {"round", CalcOp::Round},
    {"truncate", CalcOp::Truncate},
    {"cvi", CalcOp::Cvi},
    {"eq", CalcOp::Eq},
    {"ne", CalcOp::Ne},
    {"gt", CalcOp::Gt},
    {"ge", CalcOp::Ge},
    {"lt", CalcOp::Lt},
    {"le", CalcOp::Le},
    {"and", CalcOp::And},
    {"or", CalcOp::Or},
    {"xor", CalcOp::Xor},
    {"not", CalcOp::Not},
    {"bitshift", CalcOp::Bitshift},
    {"true", CalcOp::True},
    {"false", CalcOp::False},
    {"pop", CalcOp::Pop},
    {"dup", CalcOp::Dup},
    {"exch", CalcOp::Exch},
    {"copy", CalcOp::Copy},
    {"index", CalcOp::Index},
    {"roll", CalcOp::Roll},
    {"if", CalcOp::If},
    {"ifelse", CalcOp::IfElse},
}};

CalcOp op_of(std::string_view word) {
  for (const auto& [name, op] : kOps)
    if (name == word) return op;
  return CalcOp::Unknown;
}

std::int64_t to_int(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::clamp(v, -2e9, 2e9)));
}

double pop(CalcOperandStack& s) {
  if (s.empty()) return 0.0;
  const double v = s.back();
  s.pop_back();
  return v;
}

double clip(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;  // NaN stays NaN
}

}  // namespace

std::vector<double> number_list(const PdfDocument& doc, const PdfObject& value) {
  const PdfObject v = doc.resolve(value);
  std::vector<double> out;
  out.reserve(v.array().size());
  for (const PdfObject& e : v.array()) out.push_back(doc.resolve(e).as_number_or(0.0));
  return out;
}

std::vector<CalcItem> parse_procedure(lexer::PdfLexer& lexer, std::int32_t depth) {
  std::vector<CalcItem> items;
  if (depth > kMaxProcedureDepth) return items;
  for (;;) {
    PdfToken t = lexer.next_token();
    if (t.kind == PdfToken::Kind::Eof || t.is_keyword("}")) break;
    if (t.kind == PdfToken::Kind::Number) {
      items.push_back(CalcItem{CalcItem::Kind::Number, t.value, CalcOp::Unknown, {}});
    } else if (t.is_keyword("{")) {
      items.push_back(CalcItem{CalcItem::Kind::Procedure, 0.0, CalcOp::Unknown,
                               parse_procedure(lexer, depth + 1)});
    } else if (t.kind == PdfToken::Kind::Keyword) {
      items.push_back(CalcItem{CalcItem::Kind::Operator, 0.0, op_of(t.bytes), {}});
    }
  }
  return items;
}

void run_program(const std::vector<CalcItem>& program, CalcOperandStack& s) {
  auto push = [&](double v) { calc_stack_push(s, v); };
  auto is_proc = [&](std::size_t i) { return program[i].kind == CalcItem::Kind::Procedure; };
  for (std::size_t i = 0; i < program.size(); ++i) {
    const CalcItem& item = program[i];
    if (item.kind == CalcItem::Kind::Number) {
      push(item.number);
      continue;
    }
    if (item.kind == CalcItem::Kind::Procedure) continue;
    switch (item.op) {
      case CalcOp::Unknown:
        break;
      case CalcOp::Abs:
        push(std::fabs(pop(s)));
        break;
      case CalcOp::Neg:
        push(-pop(s));
        break;
      case CalcOp::Sqrt: {
        const double x = pop(s);
        push(x > 0 ? std::sqrt(x) : 0.0);
        break;
      }
      case CalcOp::Ln: {
        const double x = pop(s);
        push(x > 0 ? std::log(x) : 0.0);
        break;
      }
      case CalcOp::Log: {
        const double x = pop(s);
        push(x > 0 ? std::log10(x) : 0.0);
        break;
      }
      case CalcOp::Sin:
        push(std::sin(pop(s) * std::numbers::pi / 180.0));
        break;
      case CalcOp::Cos:
        push(std::cos(pop(s) * std::numbers::pi / 180.0));
        break;
      case CalcOp::Floor:
        push(std::floor(pop(s)));
        break;
      case CalcOp::Ceiling:
        push(std::ceil(pop(s)));
        break;
      case CalcOp::Round:
        push(std::round(pop(s)));
        break;
      case CalcOp::Truncate:
        push(std::trunc(pop(s)));
        break;
      case CalcOp::Cvi:
        push(static_cast<double>(to_int(pop(s))));
        break;
      case CalcOp::Not:
        push(pop(s) == 0.0 ? 1.0 : 0.0);
        break;
      case CalcOp::True:
        push(1.0);
        break;
      case CalcOp::False:
        push(0.0);
        break;
      case CalcOp::Pop:
        (void)pop(s);
        break;
      case CalcOp::Dup: {
        const double x = pop(s);
        push(x);
        push(x);
        break;
      }
      case CalcOp::Copy: {
        const std::int64_t n = to_int(pop(s));
        const auto size = static_cast<std::int64_t>(s.size());
        if (n > 0 && n <= size && size + n <= static_cast<std::int64_t>(kCalcStackLimit))
          for (std::int64_t k = size - n; k < size; ++k) push(s[static_cast<std::size_t>(k)]);
        break;
      }
      case CalcOp::Index: {
        const std::int64_t n = to_int(pop(s));
        const auto size = static_cast<std::int64_t>(s.size());
        push(n >= 0 && n < size ? s[static_cast<std::size_t>(size - 1 - n)] : 0.0);
        break;
      }
      case CalcOp::Roll: {
        const std::int64_t j = to_int(pop(s));
        const std::int64_t n = to_int(pop(s));
        const auto size = static_cast<std::int64_t>(s.size());
        if (n > 0 && n <= size) {
          const std::int64_t shift = ((j % n) + n) % n;
          std::rotate(s.end() - n, s.end() - shift, s.end());
        }
        break;
      }
      case CalcOp::If: {
        const double x = pop(s);
        if (x != 0.0 && i >= 1 && is_proc(i - 1)) run_program(program[i - 1].procedure, s);
        break;
      }
      case CalcOp::IfElse: {
        const double x = pop(s);
        if (i >= 2 && is_proc(i - 2) && is_proc(i - 1))
          run_program(x != 0.0 ? program[i - 2].procedure : program[i - 1].procedure, s);
        break;
      }
      default: {
        // The two-operand operators: b on top, a below it.
        const double b = pop(s);
        const double a = pop(s);
        const std::int64_t ia = to_int(a);
        const std::int64_t ib = to_int(b);
        switch (item.op) {
          case CalcOp::Add:
            push(a + b);
            break;
          case CalcOp::Sub:
            push(a - b);
            break;
          case CalcOp::Mul:
            push(a * b);
            break;
          case CalcOp::Div:
            push(b == 0.0 ? 0.0 : a / b);
            break;
          case CalcOp::Idiv:
            push(ib == 0 ? 0.0 : static_cast<double>(ia / ib));
            break;
          case CalcOp::Mod:
            push(ib == 0 ? 0.0 : static_cast<double>(ia % ib));
            break;
          case CalcOp::Exp:
            push(std::pow(a, b));
            break;
          case CalcOp::Atan: {
            double deg = std::atan2(a, b) * 180.0 / std::numbers::pi;
            if (deg < 0) deg += 360.0;
            push(deg);
            break;
          }
          case CalcOp::Eq:
            push(a == b ? 1.0 : 0.0);
            break;
          case CalcOp::Ne:
            push(a != b ? 1.0 : 0.0);
            break;
          case CalcOp::Gt:
            push(a > b ? 1.0 : 0.0);
            break;
          case CalcOp::Ge:
            push(a >= b ? 1.0 : 0.0);
            break;
          case CalcOp::Lt:
            push(a < b ? 1.0 : 0.0);
            break;
          case CalcOp::Le:
            push(a <= b ? 1.0 : 0.0);
            break;
          case CalcOp::And:
            push(static_cast<double>(ia & ib));
            break;
          case CalcOp::Or:
            push(static_cast<double>(ia | ib));
            break;
          case CalcOp::Xor:
            push(static_cast<double>(ia ^ ib));
            break;
          case CalcOp::Bitshift: {
            const std::int64_t count = std::clamp<std::int64_t>(ib, -62, 62);
            const std::int64_t r =
                count >= 0 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(ia) << count)
                           : (ia >> -count);
            push(static_cast<double>(r));
            break;
          }
          case CalcOp::Exch:
            push(b);
            push(a);
            break;
          default:
            break;
        }
      }
    }
  }
}

PdfFunction read_function(const PdfDocument& doc, const PdfObject& value, std::int32_t depth,
                          std::int32_t& budget) {
  PdfFunction fn;
  --budget;
  if (depth > kMaxNesting || budget < 0) return fn;
  const PdfObject v = doc.resolve(value);
  if (v.kind() == PdfObject::Kind::Array) {
    fn.kind = 5;
    for (const PdfObject& e : v.array())
      fn.functions.push_back(read_function(doc, e, depth + 1, budget));
    return fn;
  }
  if (!v.has_dictionary()) return fn;
  const PdfDictionary& d = v.dictionary();
  fn.kind = doc.resolve(d.get("FunctionType")).as_integer_or(-1);
  fn.domain = number_list(doc, d.get("Domain"));
  fn.range = number_list(doc, d.get("Range"));
  switch (fn.kind) {
    case 0: {
      for (const PdfObject& e : doc.resolve(d.get("Size")).array())
        fn.size.push_back(
            std::clamp<std::int64_t>(doc.resolve(e).as_integer_or(0), -2147483648LL, 2147483647LL));
      fn.bits_per_sample = doc.resolve(d.get("BitsPerSample")).as_integer_or(8);
      fn.encode = number_list(doc, d.get("Encode"));
      fn.decode = number_list(doc, d.get("Decode"));
      fn.outputs = std::clamp<std::uint64_t>(fn.range.size() / 2, 1, 64);
      constexpr std::array<std::int64_t, 8> kBits = {1, 2, 4, 8, 12, 16, 24, 32};
      bool ok = fn.size.size() <= 8 &&
                std::find(kBits.begin(), kBits.end(), fn.bits_per_sample) != kBits.end();
      std::int64_t product = 1;
      for (const std::int64_t s : fn.size) {
        if (!ok) break;
        if (s < 1 || s > 1'048'576)
          ok = false;
        else if ((product *= s) > 268'435'456)
          ok = false;
      }
      if (!ok) {
        fn.kind = -1;
        break;
      }
      if (v.kind() == PdfObject::Kind::Stream)
        fn.samples = std::make_shared<const Bytes>(doc.decode(v).data);
      break;
    }
    case 2: {
      fn.c0 = number_list(doc, d.get("C0"));
      if (fn.c0.empty()) fn.c0 = {0.0};
      fn.c1 = number_list(doc, d.get("C1"));
      if (fn.c1.empty()) fn.c1 = {1.0};
      fn.exponent = doc.resolve(d.get("N")).as_number_or(1.0);
      break;
    }
    case 3: {
      for (const PdfObject& e : doc.resolve(d.get("Functions")).array())
        fn.functions.push_back(read_function(doc, e, depth + 1, budget));
      fn.bounds = number_list(doc, d.get("Bounds"));
      fn.stitch_encode = number_list(doc, d.get("Encode"));
      break;
    }
    case 4: {
      if (v.kind() != PdfObject::Kind::Stream) break;
      const Bytes text = doc.decode(v).data;
      lexer::PdfLexer lex(text, 0);
      for (;;) {
        const PdfToken t = lex.next_token();
        if (t.kind == PdfToken::Kind::Eof) break;
        if (t.is_keyword("{")) {
          fn.program = parse_procedure(lex, 0);
          break;
        }
      }
      break;
    }
    default:
      break;
  }
  return fn;
}

PdfFunction read_function(const PdfDocument& doc, const PdfObject& value) {
  std::int32_t budget = kReadBudget;
  return read_function(doc, value, 0, budget);
}

namespace {

std::vector<double> evaluate_sampled(const PdfFunction& fn, const std::vector<double>& in) {
  const std::size_t m = fn.size.size();
  if (m < 1 || m > 8 || fn.outputs == 0) return {};
  auto at = [](const std::vector<double>& v, std::size_t i, double fallback) {
    return i < v.size() ? v[i] : fallback;
  };
  std::array<std::int64_t, 8> k{};
  std::array<double, 8> f{};
  for (std::size_t i = 0; i < m; ++i) {
    const std::int64_t size = fn.size[i];
    const double d0 = at(fn.domain, 2 * i, 0.0);
    const double d1 = at(fn.domain, 2 * i + 1, 1.0);
    const double e0 = at(fn.encode, 2 * i, 0.0);
    const double e1 = at(fn.encode, 2 * i + 1, static_cast<double>(size - 1));
    const double x = at(in, i, 0.0);
    double t = d1 > d0 ? (x - d0) / (d1 - d0) : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    double e = e0 + t * (e1 - e0);
    e = size < 2 ? 0.0 : clip(e, 0.0, static_cast<double>(size - 1));
    std::int64_t lower = std::isnan(e) ? 0 : static_cast<std::int64_t>(std::floor(e));
    lower = size <= 2 ? 0 : std::min(lower, size - 2);
    k[i] = lower;
    f[i] = size >= 2 ? e - static_cast<double>(lower) : 0.0;
  }
  const std::string_view data = fn.samples ? std::string_view(*fn.samples) : std::string_view();
  const auto bps = static_cast<std::uint64_t>(fn.bits_per_sample);
  auto sample = [&](std::uint64_t bit) {
    std::uint64_t v = 0;
    for (std::uint64_t b = 0; b < bps; ++b, ++bit) {
      const std::uint64_t byte = bit / 8;
      const unsigned bitv =
          byte < data.size() ? (static_cast<unsigned char>(data[byte]) >> (7 - bit % 8)) & 1u : 0u;
      v = (v << 1) | bitv;
    }
    return static_cast<double>(v);
  };
  std::vector<double> sums(fn.outputs, 0.0);
  for (std::uint32_t corner = 0; corner < (1u << m); ++corner) {
    double weight = 1.0;
    std::uint64_t number = 0;
    std::uint64_t stride = 1;
    for (std::size_t i = 0; i < m; ++i) {
      const bool c = (corner >> i) & 1u;
      weight *= c ? f[i] : 1.0 - f[i];
      const std::int64_t size = fn.size[i];
      const std::int64_t index = size < 2 ? 0 : std::min(k[i] + (c ? 1 : 0), size - 1);
      number += static_cast<std::uint64_t>(index) * stride;
      stride *= static_cast<std::uint64_t>(std::max<std::int64_t>(size, 1));
    }
    if (weight == 0.0) continue;
    for (std::uint64_t j = 0; j < fn.outputs; ++j)
      sums[j] += sample((j + number * fn.outputs) * bps) * weight;
  }
  const double max = std::ldexp(1.0, static_cast<int>(bps)) - 1.0;
  std::vector<double> out(fn.outputs);
  for (std::size_t j = 0; j < fn.outputs; ++j) {
    const double r0 = at(fn.decode, 2 * j, at(fn.range, 2 * j, 0.0));
    const double r1 = at(fn.decode, 2 * j + 1, at(fn.range, 2 * j + 1, 1.0));
    out[j] = r0 + (r1 - r0) * sums[j] / max;
  }
  return out;
}

}  // namespace

std::vector<double> evaluate(const PdfFunction& fn, const std::vector<double>& inputs) {
  std::vector<double> in = inputs;
  if (fn.domain.size() >= 2)
    for (std::size_t i = 0; i < in.size() && i < fn.domain.size() / 2; ++i)
      in[i] = clip(in[i], fn.domain[2 * i], fn.domain[2 * i + 1]);
  std::vector<double> out;
  switch (fn.kind) {
    case 0:
      out = evaluate_sampled(fn, in);
      break;
    case 2: {
      const double x = in.empty() ? 0.0 : in[0];
      const double p = std::pow(x, fn.exponent);
      const std::size_t n = std::max(fn.c0.size(), fn.c1.size());
      for (std::size_t i = 0; i < n; ++i) {
        const double a = i < fn.c0.size() ? fn.c0[i] : 0.0;
        const double b = i < fn.c1.size() ? fn.c1[i] : 1.0;
        out.push_back(a + p * (b - a));
      }
      break;
    }
    case 3: {
      const std::size_t k = fn.functions.size();
      if (k == 0) break;
      const double x = in.empty() ? 0.0 : in[0];
      const double lo = fn.domain.size() > 0 ? fn.domain[0] : 0.0;
      const double hi = fn.domain.size() > 1 ? fn.domain[1] : 1.0;
      auto bound = [&](std::size_t i) { return i < fn.bounds.size() ? fn.bounds[i] : hi; };
      std::size_t i = k - 1;
      for (std::size_t c = 0; c + 1 < k; ++c)
        if (x < bound(c)) {
          i = c;
          break;
        }
      const double start = (i == 0 || i - 1 >= fn.bounds.size()) ? lo : fn.bounds[i - 1];
      const double end = (i == k - 1 || i >= fn.bounds.size()) ? hi : fn.bounds[i];
      const double e0 = 2 * i < fn.stitch_encode.size() ? fn.stitch_encode[2 * i] : 0.0;
      const double e1 = 2 * i + 1 < fn.stitch_encode.size() ? fn.stitch_encode[2 * i + 1] : 1.0;
      const double xp = start < end ? e0 + (e1 - e0) * (x - start) / (end - start) : e0;
      out = evaluate(fn.functions[i], {xp});
      break;
    }
    case 4: {
      CalcOperandStack stack;
      for (const double v : in) calc_stack_push(stack, v);
      run_program(fn.program, stack);
      out = std::move(stack);
      break;
    }
    case 5:
      for (const PdfFunction& f : fn.functions) {
        const std::vector<double> r = evaluate(f, in);
        out.push_back(r.empty() ? 0.0 : r[0]);
      }
      break;
    default:
      break;
  }
  if (fn.range.size() >= 2)
    for (std::size_t i = 0; i < out.size() && i < fn.range.size() / 2; ++i)
      out[i] = clip(out[i], fn.range[2 * i], fn.range[2 * i + 1]);
  return out;
}

}  // namespace function
}  // namespace io::pdf
