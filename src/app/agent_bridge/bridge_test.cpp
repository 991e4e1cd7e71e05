#include "app/agent_bridge/bridge.hpp"

#include <gtest/gtest.h>

#include "agent/encode/ids.hpp"
#include "app/mqli_map/load.hpp"
#include "model/tx/tx.hpp"

namespace app::agent_bridge {
namespace {

using nlohmann::json;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

std::shared_ptr<shared::SharedHandle> handle_on(bool locked) {
  auto loaded = mqli_map::load::new_framed_document("Untitled");
  loaded.document.locked = locked;
  return shared::SharedHandle::make(std::make_unique<session::Session>(std::move(loaded), no_autosave()));
}

std::string error_of(const agent::Outcome& o, std::int64_t code) {
  const auto* e = std::get_if<agent::ToolError>(&o);
  EXPECT_NE(e, nullptr);
  if (e == nullptr) return {};
  EXPECT_EQ(e->code, code) << e->message;
  return e->message;
}

TEST(AgentRouting, SelectToolTableAndItsRefusals) {
  auto handle = handle_on(false);
  RequestHandler handler(handle);
  struct Case {
    json tool;
    const char* chosen;
  };
  const Case cases[] = {{" pen\u2003", "pen"}, {"TYPE", "text"},       {"eyedrop", "eyedropper"},
                        {"width", "width"},   {"Move", "select"},      {"direct", "directSelect"},
                        {"ZOOM", "zoom"},     {"roundedrectangle", "roundedRectangle"}};
  for (const auto& c : cases) {
    const auto out = handler.handle("select_tool", {{"tool", c.tool}}, true);
    ASSERT_TRUE(std::holds_alternative<json>(out)) << c.tool;
    EXPECT_EQ(std::get<json>(out), json({{"tool", c.chosen}}));
    EXPECT_EQ(handle->read([](const session::Session& s) { return s.tool(); }), c.chosen);
  }
  EXPECT_EQ(error_of(handler.handle("select_tool", {{"tool", " brush "}}, true), -32602),
            "There is no tool “brush”. Use one of: select, directSelect, pen, pencil, text, line, "
            "rectangle, roundedRectangle, ellipse, polygon, star, shapeBuilder, scissors, rotate, "
            "scale, gradient, width, eyedropper, hand, zoom.");
  EXPECT_EQ(handle->read([](const session::Session& s) { return s.tool(); }), "roundedRectangle");
  EXPECT_EQ(error_of(handler.handle("select_tool", json::object(), true), -32602),
            "“tool” is required.");
  EXPECT_EQ(error_of(handler.handle("select_tool", {{"tool", 3}}, true), -32602),
            "“tool” must be a string.");
  EXPECT_EQ(error_of(handler.handle("select_tool", {{"tool", ""}}, true), -32602),
            "“tool” must not be empty.");
}

TEST(AgentRouting, NamesWithoutHandlersAndUnknownNames) {
  RequestHandler handler(handle_on(false));
  EXPECT_EQ(error_of(handler.handle("render", json::object(), true), -32603),
            "The method “render” is not implemented in this build yet.");
  // The pages methods reach the pages host, outside the wrappers.
  EXPECT_EQ(error_of(handler.handle("page_rename", json::object(), false), -32602),
            "“page” is required.");
  // Names with a handler reach it: a read answers, an edit refuses on its own terms.
  EXPECT_TRUE(std::holds_alternative<json>(handler.handle("document_get", json::object(), true)));
  EXPECT_TRUE(std::holds_alternative<json>(handler.handle("status_get", json::object(), false)));
  const auto align = handler.handle("align", json::object(), true);
  ASSERT_TRUE(std::holds_alternative<agent::ToolError>(align));
  EXPECT_EQ(std::get<agent::ToolError>(align).code, -32602);
  EXPECT_EQ(error_of(handler.handle("paint", json::object(), true), -32601),
            "There is no method “paint”. Run `marqueline agent --help` for the list.");
}

TEST(AgentRouting, LockedDocumentRefusesEveryToolButSelect) {
  auto handle = handle_on(true);
  RequestHandler handler(handle);
  const std::string locked =
      "The document is locked, so it can't be changed. Ask the user to unlock it (File ▸ Unlock "
      "Document).";
  for (const char* name : {"align", "delete", "create_object", "set_style"}) {
    EXPECT_EQ(error_of(handler.handle(name, json::object(), true), -32004), locked) << name;
  }
  const auto [frame, text] = handle->read([](const session::Session& s) {
    const auto& doc = s.committed();
    const model::NodeId first = doc.page(s.current_page())->children[0];
    return std::pair{first, agent::encode::node_uuid_text(doc, first)};
  });
  const auto out = handler.handle("select", {{"ids", {text, text}}}, true);
  ASSERT_TRUE(std::holds_alternative<json>(out));
  EXPECT_EQ(std::get<json>(out), json({{"selection", {text}}}));
  EXPECT_EQ(handle->read([](const session::Session& s) { return s.selection(); }),
            std::vector<model::NodeId>{frame});
}

TEST(AgentRouting, SelectReadsItsIds) {
  auto handle = handle_on(false);
  RequestHandler handler(handle);
  EXPECT_EQ(error_of(handler.handle("select", json::object(), true), -32602),
            "“ids” is required; pass [] to deselect.");
  EXPECT_EQ(error_of(handler.handle("select", {{"ids", {1}}}, true), -32602),
            "“ids” must be an array of object ids.");
  const std::string ghost = "00000000-0000-4000-8000-0000000000ff";
  EXPECT_EQ(error_of(handler.handle("select", {{"ids", {ghost}}}, true), -32602),
            "No object has the id " + ghost + ". Call document_get for the current ids.");
  const auto out = handler.handle("select", {{"ids", json::array()}}, true);
  EXPECT_EQ(std::get<json>(out), json({{"selection", json::array()}}));
}

TEST(AgentRouting, NewDocumentKeepsUnsavedWork) {
  auto handle = handle_on(false);
  RequestHandler handler(handle);
  const auto fresh = handler.handle("new_document", json::object(), false);
  EXPECT_EQ(std::get<json>(fresh), json({{"shown", true}}));
  // An edit the person has not saved.
  const bool dirty = handle->edit([](session::Session& s) {
    model::tx::Tx tx;
    tx.push(model::tx::TxOp::SetDocumentInfo{model::SharedText("Renamed"), false});
    (void)s.apply_labelled_edit(std::move(tx), "Rename");
    return s.unsaved();
  });
  ASSERT_TRUE(dirty);
  EXPECT_EQ(error_of(handler.handle("new_document", json::object(), false), -32001),
            "The open document has unsaved changes. Save or close it in Marqueline first.");
  EXPECT_EQ(handle->read([](const session::Session& s) { return s.committed().name.str(); }),
            "Renamed");
}

}  // namespace
}  // namespace app::agent_bridge
