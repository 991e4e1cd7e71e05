#include "commands/tokens.hpp"

#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "model/design_token.hpp"
#include "model/node.hpp"

namespace commands {
namespace {

model::Document with_tokens(std::initializer_list<std::pair<std::uint64_t, std::string_view>> list) {
  model::Document doc;
  for (const auto& [id, name] : list) {
    auto token = std::make_shared<model::DesignToken>(id);
    token->name = model::SharedText(name);
    doc.tokens = doc.tokens.insert(id, token);
  }
  return doc;
}

TEST(Tokens, NameKeyJoinsCssPathAndSlashForms) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"--Brand.Primary", "brand-primary"},
      {"brand/primary", "brand-primary"},
      {"----ÉCLAT", "éclat"},
      {"a-b", "a-b"},
      {"-x", "-x"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(token_name_key(text), key) << text;
}

TEST(Tokens, ExactNameFirstThenKey) {
  // "primary" has the higher id, yet the exact match wins.
  const model::Document doc = with_tokens({{1, "Primary"}, {2, "primary"}, {3, "brand/primary"}});
  EXPECT_EQ((*find_token(doc, "primary"))->id, 2u);
  EXPECT_EQ((*find_token(doc, "PRIMARY"))->id, 1u);  // by key: the lowest id
  EXPECT_EQ((*find_token(doc, "--Brand.Primary"))->id, 3u);
  const auto missing = find_token(doc, "accent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(message(missing.error()), "no token named accent");
}

TEST(Tokens, BindingReplacesOneKeyInANewMap) {
  model::Node node = model::Node::make("R", model::NodeKind::Tag::Rect);
  node = bind_token(std::move(node), "radius", 4);
  node = bind_token(std::move(node), "gap", 5);
  const auto before = node.tokens;
  const model::Node rebound = bind_token(node, "radius", 9);
  EXPECT_EQ(rebound.tokens->at(model::SharedText("radius")), 9u);
  EXPECT_EQ(rebound.tokens->at(model::SharedText("gap")), 5u);
  EXPECT_EQ(before->at(model::SharedText("radius")), 4u);  // never changed in place
}

}  // namespace
}  // namespace commands
