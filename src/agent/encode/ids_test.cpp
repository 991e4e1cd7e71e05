#include "agent/encode/ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/uuid.hpp"
#include "model/document.hpp"
#include "model/tx/tx_testing.hpp"

namespace agent::encode {
namespace {

using model::Document;
using model::NodeId;
using model::Parent;
using model::testing::add;
using model::testing::first_page;

TEST(AgentIds, NumericFormPacksTopAndLowBits) {
  EXPECT_EQ(numeric_id_text(7), "00000000-0000-0000-0000-000000000007");
  EXPECT_EQ(numeric_id_text((std::uint64_t{1} << 48) | 2748),
            "00000000-0000-0000-0001-000000000abc");
  EXPECT_EQ(numeric_id_text(~std::uint64_t{0}), "00000000-0000-0000-ffff-ffffffffffff");
  for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{42}, std::uint64_t{1} << 48,
                                 ~std::uint64_t{0}, std::uint64_t{0x1234'5678'9abc'def0}}) {
    EXPECT_EQ(parse_numeric_id(numeric_id_text(id)), id) << id;
  }
}

TEST(AgentIds, ParseNumericIdRefusesOtherShapes) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"00000000-0000-0000-0000-00000000002A", 42},             // upper-case digits
      {"00000000-0000-0000-0000-00000000002g", std::nullopt},   // no hex digit, low part
      {"00000000-0000-0000-000x-00000000002a", std::nullopt},   // no hex digit, high part
      {"00000000-0000-0000-00000-0000000002a", std::nullopt},   // "-" at index 5
      {"00000000-0000-0000-0000-00000000002", std::nullopt},    // 35 bytes
      {"00000000-0000-0000-0000-00000000002aa", std::nullopt},  // 37 bytes
      {"00000000-0000-0000-0000-0000000-002a", std::nullopt},   // "-" in the low part
      {"00000000-0000-0001-0000-00000000002a", std::nullopt},   // other prefix
      {"00000000-0000-0000-", std::nullopt},                    // prefix only
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_numeric_id(c.text), c.id) << c.text;
}

TEST(AgentIds, NodeTextIsTheUuidWhileTheDocumentHoldsTheNode) {
  Document doc;
  const NodeId rect = add(doc, Parent::page(first_page(doc)), model::NodeKind::Tag::Rect);
  EXPECT_EQ(node_uuid_text(doc, rect), base::to_string(*doc.uuid_of(rect)));
  const NodeId gone(rect.value + 1000);
  EXPECT_EQ(node_uuid_text(doc, gone), numeric_id_text(gone.value));
}

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string unhyphenated(std::string text) {
  std::erase(text, '-');
  return text;
}

TEST(AgentIds, ResolvesEveryUuidFormAndTheNumericForm) {
  Document doc;
  const NodeId rect = add(doc, Parent::page(first_page(doc)), model::NodeKind::Tag::Rect);
  const std::string text = base::to_string(*doc.uuid_of(rect));
  for (const std::string& form :
       {text, upper(text), unhyphenated(text), upper(unhyphenated(text)), "{" + text + "}",
        "urn:uuid:" + text, "URN:UUID:" + upper(text), numeric_id_text(rect.value)}) {
    EXPECT_EQ(resolve_node_ref(doc, form), rect) << form;
  }
  const std::string others[] = {
      text.substr(1),                          // a digit short
      "{" + text,                              // unbalanced brace
      base::to_string(base::uuid_v4()),        // no node has it
      numeric_id_text(rect.value + 1000),      // no node has that id
      numeric_id_text(first_page(doc).value),  // a page, not a node
      "Rectangle",
      "",
  };
  for (const std::string& form : others)
    EXPECT_EQ(resolve_node_ref(doc, form), std::nullopt) << form;
}

TEST(AgentIds, NumericFormOf42NamesNode42) {
  Document doc;
  const std::string text = "00000000-0000-0000-0000-00000000002a";
  EXPECT_EQ(resolve_node_ref(doc, text), std::nullopt);
  auto subtree =
      model::Subtree::with_id(model::testing::content(model::NodeKind::Tag::Rect), NodeId(42));
  model::testing::must_apply(
      doc, model::tx::Tx::make("Add").append_child(doc, Parent::page(first_page(doc)),
                                                   std::move(subtree.entries.front())));
  EXPECT_EQ(resolve_node_ref(doc, text), NodeId(42));
  EXPECT_EQ(resolve_node_ref(doc, upper(text)), NodeId(42));
}

}  // namespace
}  // namespace agent::encode
