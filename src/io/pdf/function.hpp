#pragma once

// PDF functions: read once into a PdfFunction, evaluated as often as the
// caller needs. Nothing fails: what cannot be read evaluates to no outputs.

#include <cstdint>
#include <memory>
#include <vector>

#include "io/pdf/document.hpp"
#include "io/pdf/lexer.hpp"

namespace io::pdf {

// The operand stack of a calculator function; it never holds more than 100.
using CalcOperandStack = std::vector<double>;
inline constexpr std::size_t kCalcStackLimit = 100;

// Appends the number unless the stack is full; a push onto a full stack is
// dropped.
void calc_stack_push(CalcOperandStack& stack, double value);

namespace function {

enum class CalcOp : std::uint8_t {
  Unknown,
  Abs,
  Add,
  Sub,
  Mul,
  Div,
  Idiv,
  Mod,
  Neg,
  Sqrt,
  Exp,
  Ln,
  Log,
  Sin,
  Cos,
  Atan,
  Floor,
  Ceiling,
  Round,
  Truncate,
  Cvi,
  Eq,
  Ne,
  Gt,
  Ge,
  Lt,
  Le,
  And,
  Or,
  Xor,
  Not,
  Bitshift,
  True,
  False,
  Pop,
  Dup,
  Exch,
  Copy,
  Index,
  Roll,
  If,
  IfElse,
};

struct CalcItem {
  enum class Kind : std::uint8_t { Number, Operator, Procedure };
  Kind kind = Kind::Number;
  double number = 0.0;
  CalcOp op = CalcOp::Unknown;
  std::vector<CalcItem> procedure;
};

// Reads of nested functions stop here, and so does the budget of one read.
inline constexpr std::int32_t kMaxNesting = 8;
inline constexpr std::int32_t kReadBudget = 512;
inline constexpr std::int32_t kMaxProcedureDepth = 32;

}  // namespace function

struct PdfFunction {
  std::vector<double> domain;
  std::vector<double> range;
  std::vector<std::int64_t> size;
  std::vector<double> encode;
  std::vector<double> decode;
  std::vector<double> c0{0.0};
  std::vector<double> c1{1.0};
  std::vector<PdfFunction> functions;
  std::vector<double> bounds;
  std::vector<double> stitch_encode;
  std::vector<function::CalcItem> program;
  std::shared_ptr<const Bytes> samples;
  // 0, 2, 3 or 4 as read; 5 for an array of functions; -1 for none.
  std::int64_t kind = -1;
  std::int64_t bits_per_sample = 8;
  std::uint64_t outputs = 1;
  double exponent = 1.0;
};

namespace function {

// `budget` is shared by every nested read and counts down.
[[nodiscard]] PdfFunction read_function(const PdfDocument& doc, const PdfObject& value,
                                        std::int32_t depth, std::int32_t& budget);
[[nodiscard]] PdfFunction read_function(const PdfDocument& doc, const PdfObject& value);
[[nodiscard]] std::vector<double> evaluate(const PdfFunction& fn, const std::vector<double>& in);
// The lexer stands after a "{".
[[nodiscard]] std::vector<CalcItem> parse_procedure(lexer::PdfLexer& lexer, std::int32_t depth);
void run_program(const std::vector<CalcItem>& program, CalcOperandStack& stack);
[[nodiscard]] std::vector<double> number_list(const PdfDocument& doc, const PdfObject& value);

}  // namespace function
}  // namespace io::pdf
