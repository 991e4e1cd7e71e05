#include "io/pdf/function.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "io/pdf/pdf_testing.hpp"

namespace io::pdf::function {
namespace {

using testing::PdfWriter;
using testing::write_pages;
using V = std::vector<double>;

// A document holding the given objects from number 10 on.
PdfDocument doc_with(const std::vector<std::string>& bodies) {
  PdfWriter w;
  write_pages(w, 1);
  for (std::size_t i = 0; i < bodies.size(); ++i)
    w.object(static_cast<std::int32_t>(10 + i), bodies[i]);
  w.table(0, fmt::format("/Size {} /Root 1 0 R", 10 + bodies.size()));
  std::vector<std::string> notes;
  return *document::open(w.text, notes);
}

std::string calculator(std::string_view program) {
  return fmt::format("<< /FunctionType 4 /Domain [-1000 1000] /Length {} >>\nstream\n{}\nendstream",
                     program.size(), program);
}

void expect_near(const V& got, const V& expected, std::string_view what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << what;
}

TEST(PdfFunction, CalculatorPrograms) {
  const struct {
    std::string_view program;
    double x;
    V expected;
  } cases[] = {
      {"{ 2 mul }", 3, {6}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", 0.7, {1}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", 0.3, {0}},
      {"{ 1 0 div }", 4, {4, 0}},
      {"{ 90 sin }", 4, {4, 1}},
      {"{ pop 0 -1 atan }", 0, {180}},
      {"{ pop -1 0 atan }", 0, {270}},
      {"{ pop 1 2 3 3 1 roll }", 0, {3, 1, 2}},
      {"{ pop 1 2 3 3 -1 roll }", 0, {2, 3, 1}},
      {"{ pop 7 -2 mod }", 0, {1}},
      {"{ pop -7 2 idiv }", 0, {-3}},
      {"{ pop 7 0 idiv 7 0 mod }", 0, {0, 0}},
      {"{ pop 1 70 bitshift }", 0, {std::ldexp(1.0, 62)}},
      {"{ pop -8 -2 bitshift }", 0, {-2}},
      {"{ pop 3 sub }", 0, {-3}},
      {"{ pop pop neg }", 0, {-0.0}},
      {"{ pop exp }", 0, {1}},
      {"{ -4 sqrt -1 ln 100 log }", 1, {1, 0, 0, 2}},
      {"{ 2.5 round -2.5 round 2.7 truncate -2.7 floor 2.1 ceiling 3.9 cvi }",
       1,
       {1, 3, -3, 2, -3, 3, 3}},
      {"{ 12 10 and 12 10 or 12 10 xor 0 not 5 not }", 1, {1, 8, 14, 6, 1, 0}},
      {"{ 1 2 eq 1 2 ne 1 2 gt 1 2 ge 1 2 lt 1 2 le }", 1, {1, 0, 1, 0, 0, 1, 1}},
      {"{ 1 2 exch 2 copy 3 index }", 1, {1, 2, 1, 2, 1, 2}},
      {"{ 5 index 1 copy 200 copy }", 9, {9, 0, 0}},
      {"{ true { 5 } if false { 6 } if }", 1, {1, 5}},
      {"{ 1 { 5 } 2 if }", 1, {1, 1}},    // if needs a procedure right before it
      {"{ 3 cvr 4 foo }", 1, {1, 3, 4}},  // operators we do not know do nothing
      {"{ { { { 1 } } } }", 1, {1}},      // a procedure is not run by itself
  };
  for (const auto& c : cases) {
    const PdfDocument doc = doc_with({calculator(c.program)});
    const PdfFunction fn = read_function(doc, doc.get_object(10));
    EXPECT_EQ(fn.kind, 4) << c.program;
    const V got = evaluate(fn, {c.x});
    expect_near(got, c.expected, c.program);
    if (c.program == "{ pop pop neg }") {
      EXPECT_TRUE(std::signbit(got[0]));
    }
  }
}

TEST(PdfFunction, CalculatorStackHoldsOneHundredValues) {
  std::string program = "{";
  for (int i = 0; i < 150; ++i) program += fmt::format(" {}", i);
  program += " }";
  const PdfDocument doc = doc_with({calculator(program)});
  const V got = evaluate(read_function(doc, doc.get_object(10)), {-1});
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got[0], -1);
  EXPECT_EQ(got[99], 98);

  // The push routine itself: a full stack keeps its top.
  CalcOperandStack stack(100, 1.0);
  stack.back() = 7;
  calc_stack_push(stack, 42);
  EXPECT_EQ(stack.size(), 100u);
  EXPECT_EQ(stack.back(), 7);
  CalcOperandStack small;
  calc_stack_push(small, 3);
  EXPECT_EQ(small, V{3});
}

TEST(PdfFunction, DeepProceduresEndTheirEnclosingOne) {
  // 40 nested procedures: past 32 levels a '{' gives an empty procedure and
  // its '}' closes the one around it. The program still reads and runs.
  std::string program = std::string(40, '{') + " 1 " + std::string(40, '}') + " 2";
  lexer::PdfLexer lex(program, 1);
  const auto items = parse_procedure(lex, 0);
  ASSERT_EQ(items.size(), 1u);
  int depth = 0;
  const std::vector<CalcItem>* cur = &items;
  while (!cur->empty() && cur->front().kind == CalcItem::Kind::Procedure) {
    cur = &cur->front().procedure;
    ++depth;
  }
  EXPECT_EQ(depth, 33);
  EXPECT_TRUE(cur->empty());
}

TEST(PdfFunction, ExponentialStitchingAndArrays) {
  const PdfDocument doc = doc_with({
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>",  // 10
      "<< /FunctionType 2 /Domain [0 1] /Range [0 0.8] >>",                // 11
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [14 0 R 15 0 R] "
      ">>",                                            // 12
      "[14 0 R 15 0 R 11 0 R]",                        // 13
      "<< /FunctionType 2 /C0 [0] /C1 [10] >>",        // 14
      "<< /FunctionType 2 /C0 [100] /C1 [200] >>",     // 15
      "<< /FunctionType 2 /C0 [0] /C1 [1] /N 0.5 >>",  // 16
      "<< /FunctionType 1 >>",                         // 17
      "<< /Domain [0 1] >>",                           // 18
  });
  auto eval = [&](int n, V in) { return evaluate(read_function(doc, doc.get_object(n)), in); };
  expect_near(eval(10, {0.5}), {0.5, 0, 0.5}, "type 2");
  expect_near(eval(11, {0.3}), {0.3}, "type 2 defaults");
  expect_near(eval(11, {2}), {0.8}, "clipped to domain then range");
  expect_near(eval(12, {0.25}), {5}, "first interval, input 0.5");
  expect_near(eval(12, {0.5}), {100}, "the bound belongs above, input 0");
  expect_near(eval(12, {1}), {200}, "last interval");
  expect_near(eval(13, {0.5}), {5, 150, 0.5}, "array of three");
  EXPECT_TRUE(std::isnan(eval(16, {-1})[0]));
  EXPECT_TRUE(eval(17, {0.5}).empty());
  EXPECT_TRUE(eval(18, {0.5}).empty());
  EXPECT_EQ(read_function(doc, doc.get_object(13)).kind, 5);
  EXPECT_EQ(read_function(doc, PdfObject::integer(3)).kind, -1);
}

TEST(PdfFunction, SampledFunctions) {
  auto sampled = [](std::string_view entries, std::string_view samples) {
    return fmt::format("<< /FunctionType 0 {} /Length {} >>\nstream\n{}\nendstream", entries,
                       samples.size(), samples);
  };
  const PdfDocument doc = doc_with({
      sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8",
              std::string("\x00\xFF", 2)),  // 10
      sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3",
              std::string("\x00\xFF", 2)),  // 11
      sampled("/Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1] /Size [2 2 2 2 2 2 2 2 "
              "2] /BitsPerSample 8",
              "ab"),                                                           // 12
      sampled("/Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8", "ab"),  // 13
      // Two inputs, two outputs of 4 bits: samples (x, y) -> (x + 2y, 15).
      sampled(
          "/Domain [0 1 0 1] /Range [0 15 0 15] /Decode [0 15 0 15] /Size [2 2] /BitsPerSample 4",
          "\x0F\x1F\x2F\x3F"),  // 14
      // Size too large in product.
      sampled("/Domain [0 1 0 1] /Range [0 1] /Size [1048576 1048576] /BitsPerSample 8",
              "a"),  // 15
      sampled("/Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 16 /Encode [2 0]",
              std::string("\x00\x00\x80\x00\xFF\xFF", 6)),  // 16
  });
  auto eval = [&](int n, V in) { return evaluate(read_function(doc, doc.get_object(n)), in); };
  expect_near(eval(10, {0.5}), {0.5}, "two samples");
  EXPECT_EQ(read_function(doc, doc.get_object(11)).kind, -1);
  EXPECT_TRUE(eval(11, {0.5}).empty());
  EXPECT_TRUE(eval(12, {0.5}).empty());
  EXPECT_TRUE(eval(13, {0.5}).empty());
  expect_near(eval(14, {1, 0}), {1, 15}, "corner x");
  expect_near(eval(14, {0, 1}), {2, 15}, "corner y");
  expect_near(eval(14, {0.5, 0.5}), {1.5, 15}, "bilinear");
  EXPECT_TRUE(eval(15, {0.5, 0.5}).empty());
  // Encode reversed: input 0 reads the last sample.
  expect_near(eval(16, {0}), {1}, "encode reversed");
  expect_near(eval(16, {0.5}), {32768.0 / 65535.0}, "encode reversed, middle");
}

TEST(PdfFunction, NestingAndBudgetAreBounded) {
  // A stitching function that lists itself: read to depth 8, then empty.
  const PdfDocument doc = doc_with({
      "<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 10 0 R] >>",
  });
  std::int32_t budget = kReadBudget;
  const PdfFunction fn = read_function(doc, doc.get_object(10), 0, budget);
  // 2^9 - 1 reads would be needed for the full tree; the budget stops it.
  EXPECT_LT(budget, 0);
  EXPECT_EQ(fn.kind, 3);
  EXPECT_TRUE(evaluate(fn, {0.2}).empty());
}

}  // namespace
}  // namespace io::pdf::function
