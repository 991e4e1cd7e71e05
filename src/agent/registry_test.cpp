#include "agent/registry.hpp"

#include <gtest/gtest.h>

namespace agent::registry {
namespace {

TEST(MethodTables, EntriesAsObjectsOrArrays) {
  const auto table = read_table(R"([
    {"name": "a", "group": "read", "description": "A.", "inputSchema": {"type": "object"},
     "extra": [1, 2]},
    {"name": "b", "group": "edit", "description": "B.", "inputSchema": true, "mcp": false},
    ["c", "files", "C.", {"type": "object"}],
    ["d", "files", "D.", null, false]
  ])");
  ASSERT_TRUE(table.has_value()) << table.error();
  ASSERT_EQ(table->size(), 4u);
  EXPECT_EQ((*table)[0].name, "a");
  EXPECT_TRUE((*table)[0].mcp);
  EXPECT_EQ((*table)[0].input_schema, nlohmann::json({{"type", "object"}}));
  EXPECT_EQ((*table)[1].input_schema, nlohmann::json(true));  // any value, kept as it is
  EXPECT_FALSE((*table)[1].mcp);
  EXPECT_EQ((*table)[2].group, "files");
  EXPECT_TRUE((*table)[2].mcp);
  EXPECT_TRUE((*table)[3].input_schema.is_null());
  EXPECT_FALSE((*table)[3].mcp);
}

TEST(MethodTables, RefusedEntries) {
  const char* refused[] = {
      R"([{"name": "a", "group": "g", "description": "d", "inputSchema": {}, "mcp": null}])",
      R"([{"name": "a", "group": "g", "description": "d", "inputSchema": {}, "mcp": 1}])",
      R"([{"name": "a", "group": "g", "description": "d"}])",
      R"([{"name": "a", "group": "g", "inputSchema": {}}])",
      R"([{"name": 1, "group": "g", "description": "d", "inputSchema": {}}])",
      R"([{"name": "a", "name": "b", "group": "g", "description": "d", "inputSchema": {}}])",
      R"([{"Name": "a", "group": "g", "description": "d", "inputSchema": {}}])",
      R"([["a", "g", "d"]])",
      R"([["a", "g", "d", {}, null]])",
      R"([["a", "g", "d", {}, true, 6]])",
      R"([7])",
      R"({"name": "a"})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_table(text).has_value());
  }
}

TEST(MethodTables, LookupAndWalkOverTheProgramsTables) {
  ASSERT_EQ(methods().size(), 43u);
  ASSERT_EQ(coop_methods().size(), 13u);
  const Method* get = find("document_get");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get, &methods()[0]);
  EXPECT_EQ(find("Document_get"), nullptr);
  EXPECT_EQ(find("document_get "), nullptr);
  EXPECT_EQ(find("page_rename"), nullptr);  // the pages table is not looked in
  EXPECT_TRUE(pages::contains("page_rename"));
  EXPECT_EQ(find("create_object"), &coop_methods()[10]);
  const auto walk = all();
  ASSERT_EQ(walk.size(), 56u);
  EXPECT_EQ(walk.front(), &methods().front());
  EXPECT_EQ(walk[42], &methods().back());
  EXPECT_EQ(walk[43], &coop_methods().front());
  EXPECT_EQ(walk.back(), &coop_methods().back());
  // A name in both tables would be the main table's: no name is in both.
  for (const auto& m : coop_methods()) EXPECT_EQ(find(m.name), &m) << m.name;
}

TEST(MethodTables, AgentsMayCallMcpAndSessionMethodsOnly) {
  for (const char* open : {"client_hello", "events_wait", "events_subscribe", "status_follow",
                           "document_get", "create_object"}) {
    EXPECT_TRUE(open_to_agents(open)) << open;
  }
  for (const auto& page : pages::table()) EXPECT_FALSE(open_to_agents(page.name)) << page.name;
  for (const Method* m : all()) EXPECT_EQ(open_to_agents(m->name), m->mcp) << m->name;
}

}  // namespace
}  // namespace agent::registry
