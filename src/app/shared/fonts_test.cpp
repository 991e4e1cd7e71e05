#include "app/shared/fonts.hpp"

#include <gtest/gtest.h>

#include "app/shared/shared.hpp"
#include "model/node.hpp"

namespace app {
namespace {

using model::Parent;
using model::tx::Tx;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

void add_text(session::Session& s, std::string_view family) {
  model::Node n = model::Node::make("T", model::NodeKind::Tag::Text);
  auto* text = n.kind.get_mut<model::NodeKind::Text>();
  text->run.text = model::SharedText("hi");
  text->run.family = model::SharedText(family);
  model::Subtree sub = model::Subtree::make(std::make_shared<const model::Node>(std::move(n)));
  const Parent page = Parent::page(s.current_page());
  EXPECT_TRUE(s.commit(Tx::make("add").with(model::tx::TxOp::Insert{
                           page, std::move(sub.entries), s.committed().children(page)->size()}),
                       "add"));
}

std::vector<std::string> font_notes(const session::Session& s) {
  std::vector<std::string> out;
  for (const session::Note& n : s.notes()) {
    if (n.label == "Missing fonts") out.push_back(n.text);
  }
  return out;
}

TEST(MissingFonts, EachAbsentFamilyIsNotedOncePerSession) {
  auto s = session::Session::new_document(no_autosave());
  s->install_font_check(warn_missing_fonts([](std::string_view f) { return f == "Sans"; }));
  add_text(*s, "Sans");
  EXPECT_TRUE(font_notes(*s).empty());
  add_text(*s, "Gone Grotesk");
  ASSERT_EQ(font_notes(*s).size(), 1u);
  EXPECT_NE(font_notes(*s)[0].find("Gone Grotesk"), std::string::npos);
  add_text(*s, "Gone Grotesk");
  EXPECT_EQ(font_notes(*s).size(), 1u);
  add_text(*s, "Lost Serif");
  EXPECT_EQ(font_notes(*s).size(), 2u);
  // Undoing and redoing brings the families back without new notes.
  ASSERT_TRUE(s->undo());
  ASSERT_TRUE(s->redo());
  EXPECT_EQ(font_notes(*s).size(), 2u);
}

TEST(MissingFonts, InstalledCheckNotesTheOpenedDocumentAndLaterEdits) {
  auto s = session::Session::new_document(no_autosave());
  add_text(*s, "Gone Grotesk");
  add_text(*s, "Lost Serif");
  EXPECT_TRUE(font_notes(*s).empty()) << "no check before it is installed";
  auto handle = shared::SharedHandle::make(std::move(s));
  install_font_check(*handle, [](std::string_view f) { return f == "Sans"; });
  const auto notes = [&] {
    return handle->read([](const session::Session& s) { return font_notes(s); });
  };
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes().back(),
            "2 fonts are missing: Gone Grotesk, Lost Serif. Their text shows in close installed "
            "fonts. To pick others, select the text and use the Font field in Properties, Text "
            "section.");
  handle->edit([](session::Session& s) { add_text(s, "Rare Mono"); });
  ASSERT_EQ(notes().size(), 2u);
  // Newest first.
  EXPECT_EQ(notes().front(),
            "One font is missing: Rare Mono. Its text shows in a close installed font. To pick "
            "another, select the text and use the Font field in Properties, Text section.");
}

}  // namespace
}  // namespace app
