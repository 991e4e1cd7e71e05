#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "app/design_sync/document_tokens.hpp"
#include "app/design_sync/library.hpp"
#include "app/design_sync/plan.hpp"
#include "app/design_sync/project.hpp"
#include "app/design_sync/test_support.hpp"
#include "app/mqli_map/load.hpp"
#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "base/process.hpp"
#include "io/tokens/mod.hpp"
#include "io/tokens/w3c.hpp"
#include "model/design_token.hpp"

namespace app::design_sync {
namespace {

namespace fs = std::filesystem;
using io::mqli::MqliToken;

using design_sync::testing::read_text;
using design_sync::testing::TempDir;
using design_sync::testing::write_text;

// Library files go to the data folder of a private home.
class DesignSync : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (home_.path / "data").c_str(), 1);
    ::setenv("HOME", home_.path.c_str(), 1);
  }
  design_sync::testing::EnvGuard env_{
      {"XDG_DATA_HOME", "HOME", "MARQUELINE_GIT", "MARQUELINE_SOMETHING_ELSE"}};
  TempDir home_;
};

std::shared_ptr<shared::SharedHandle> new_handle() {
  return shared::SharedHandle::make(std::make_unique<session::Session>(
      mqli_map::load::new_document("Untitled"), session::fixture::no_autosave()));
}

TEST_F(DesignSync, PlanTextsLabelsAndSerials) {
  SyncPlan publish = SyncPlan::make("Push Tokens to Code", SyncDirection::Publish);
  publish.target = "somewhere";
  EXPECT_EQ(plan_text(publish),
            "Publishes to: somewhere\nWrites these files:\nNo files.\nCommits to: No repository.\n"
            "Preview: No files are written.");
  EXPECT_EQ(confirm_label(publish), "Write Files");
  SyncPlan bring = SyncPlan::make("Use Library Tokens", SyncDirection::BringIn);
  bring.target = "here";
  bring.reads = {"a", "b"};
  bring.in_app = "Merges.";
  bring.note = "careful";
  bring.commands = {{"tarnhol", "theme", "Deep Sea", ""}};
  bring.blocked = "Not now.";
  EXPECT_EQ(plan_text(bring),
            "Brings into: here\nReads: a\nb\nWrites these files:\nNo files.\nThen runs: tarnhol "
            "theme \"Deep Sea\" "
            "\"\"\nNote: careful\nIn Marqueline: Merges.\nPreview: No files are written.\nCan't "
            "run: Not now.");
  EXPECT_EQ(confirm_label(bring), "Save and Apply");
  bring.commands.clear();
  EXPECT_EQ(confirm_label(bring), "Bring In");
  publish.commit = GitCommitTarget{"/r", "main", "Update design tokens from Marqueline"};
  EXPECT_EQ(confirm_label(publish), "Write and Commit");
  EXPECT_NE(plan_text(publish).find(
                "Commits to: The git repository /r, branch main, as “Update design tokens from "
                "Marqueline”. Nothing is pushed to a remote."),
            std::string::npos);

  // Confirmation is tied to the one plan shown.
  bool asked = false;
  EXPECT_FALSE(confirm_plan(bring, [&](const SyncPlan&) { return asked = true; }));
  EXPECT_FALSE(asked);
  SyncPlan first = SyncPlan::make("A", SyncDirection::Publish);
  SyncPlan second = SyncPlan::make("A", SyncDirection::Publish);
  EXPECT_NE(first.serial, second.serial);
  const auto token = confirm_plan(first, [](const SyncPlan&) { return true; });
  ASSERT_TRUE(token);
  EXPECT_FALSE(confirm_plan(first, [](const SyncPlan&) { return false; }));
  EXPECT_EQ(apply_design_plan(second, *token), "This confirmation was for another plan.");
  second.on_applied =
      std::make_shared<std::function<std::string()>>([] { return std::string("merged badly"); });
  EXPECT_EQ(apply_design_plan(second, second.serial), "merged badly");
}

TEST_F(DesignSync, DiscoveryAndReadOrder) {
  TempDir p;
  write_text(p.path / "src/tokens.json",
             R"({"color": {"a": {"$type": "color", "$value": "#0000ff"}}})");
  write_text(p.path / "tailwind.config.ts",
             "export default { theme: { colors: { a: '#ff0000', b: '#00ff00' } } }");
  write_text(p.path / "a/b/c/d/four.css", ":root { --four: 1px; }");
  write_text(p.path / "a/b/c/d/e/five.css", ":root { --five: 1px; }");
  write_text(p.path / "node_modules/x.css", ":root { --nm: 1px; }");
  write_text(p.path / "both.css", "@theme { --color-a: red; } :root { --x: 1px; }");
  write_text(p.path / "plain.css", ":root { color: red; }");
  write_text(p.path / "big.css", ":root { --big: 1px; }" + std::string(2u << 20, ' '));
  write_text(p.path / "Upper.CSS", ":root { --up: 1px; }");
  const auto files = find_token_files(p.path);
  std::vector<std::pair<std::string, TokenFileKind>> got;
  for (const auto& f : files) got.emplace_back(f.path.lexically_relative(p.path).string(), f.kind);
  const std::vector<std::pair<std::string, TokenFileKind>> want = {
      {"src/tokens.json", TokenFileKind::W3c},
      {"tailwind.config.ts", TokenFileKind::ConfigLiteral},
      {"a/b/c/d/four.css", TokenFileKind::RootCss},
      {"both.css", TokenFileKind::TailwindCss}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(kind_label(TokenFileKind::ConfigLiteral), "Tailwind v3 config, read only");

  const ReadTokens read = read_token_files(files);
  ASSERT_EQ(read.files.size(), 4u);
  EXPECT_EQ(read.files.front().filename(), "tailwind.config.ts");
  EXPECT_EQ(read.files.back().filename(), "tokens.json");
  std::map<std::string, io::mqli::MqliColor> colours;
  for (const auto& t : read.tokens) {
    if (auto* c = std::get_if<io::mqli::MqliColor>(&t.value.form)) colours[t.name] = *c;
  }
  // The JSON read last wins over the config's token of the same name.
  EXPECT_EQ(colours["color/a"], (io::mqli::MqliColor{0, 0, 255, 255}));
  EXPECT_EQ(colours["color/b"], (io::mqli::MqliColor{0, 255, 0, 255}));
}

TEST_F(DesignSync, PushPlansRefuseAndSummarise) {
  TempDir p;
  const std::vector<MqliToken> tokens{io::tokens::color_token("color/brand", {255, 0, 0, 255})};
  EXPECT_EQ(push_tokens_plan(p.path, {}, {}).blocked, "This document has no tokens to push.");
  EXPECT_EQ(push_tokens_plan(p.path / "missing", tokens, {}).blocked,
            "The project folder " + (p.path / "missing").string() + " doesn't exist.");

  // Only a config: the plan creates tokens.json.
  write_text(p.path / "tailwind.config.js", "module.exports = { theme: {} }");
  SyncPlan plan = push_tokens_plan(p.path, tokens, {});
  ASSERT_EQ(plan.entries.size(), 1u);
  EXPECT_EQ(plan.entries[0].path, fs::canonical(p.path) / "tokens.json");
  EXPECT_FALSE(plan.entries[0].old);
  EXPECT_EQ(plan.target, "The project at " + p.path.string() +
                             " (not a git repository, so nothing is committed).");
  EXPECT_FALSE(plan.commit);

  // A value that would end its declaration is refused by name.
  write_text(p.path / "app.css", ":root { --color-brand: #000; }");
  MqliToken bad = io::tokens::make_token("ease/out", io::mqli::TokenKind::Easing,
                                         std::string("ease; } body { x: y"));
  SyncPlan refused = push_tokens_plan(p.path, {bad}, {});
  EXPECT_TRUE(refused.entries.empty());
  EXPECT_NE(plan_text(refused).find("Can't run: The token “ease/out” can't be written as CSS"),
            std::string::npos);

  // A token file the writer can't read is not replaced by a new one.
  write_text(p.path / "tokens.json", "{\"a\": 1,}");
  fs::remove(p.path / "app.css");
  const SyncPlan unreadable = push_tokens_plan(p.path, tokens, {});
  EXPECT_TRUE(unreadable.entries.empty());
  EXPECT_EQ(unreadable.blocked, (fs::canonical(p.path) / "tokens.json").string() +
                                    " isn't a token file that can be updated in place.");
  fs::remove(p.path / "tokens.json");

  // A token file that is a link out of the project is refused.
  TempDir outside;
  write_text(outside.path / "t.json", "{}");
  fs::create_symlink(outside.path / "t.json", p.path / "tokens.json");
  SyncPlan linked = push_tokens_plan(p.path, tokens, {});
  EXPECT_TRUE(linked.entries.empty());
  EXPECT_NE(linked.blocked.find("leads outside the project folder"), std::string::npos);
}

TEST_F(DesignSync, PullIsOneUndoStepAndRefusesAnotherDocument) {
  TempDir p;
  nlohmann::json file = nlohmann::json::object();
  for (int i = 0; i < 10000; ++i)
    file["c"]["t" + std::to_string(i)] = {{"$type", "color"}, {"$value", "#102030"}};
  write_text(p.path / "tokens.json", file.dump());
  auto handle = new_handle();
  SyncPlan pull = pull_tokens_plan(p.path, handle);
  ASSERT_TRUE(pull.blocked.empty()) << pull.blocked;
  EXPECT_EQ(pull.in_app, "Merges 10000 tokens by name into Untitled as one undo step.");
  EXPECT_EQ(apply_design_plan(pull, pull.serial), "");
  EXPECT_EQ(
      handle->read([](const shared::Session& s) { return s.committed().tokens_iter().size(); }),
      10000u);
  EXPECT_EQ(handle->read([](const shared::Session& s) { return s.history().undo_count(); }), 1u);
  ASSERT_TRUE(handle->edit([](shared::Session& s) { return s.undo().has_value(); }));
  EXPECT_EQ(
      handle->read([](const shared::Session& s) { return s.committed().tokens_iter().size(); }),
      0u);

  // Another document opened between the preview and the confirmation.
  SyncPlan again = pull_tokens_plan(p.path, handle);
  handle->edit([](shared::Session& s) {
    s.replace_document(mqli_map::load::new_document("Other"), std::nullopt, std::nullopt, false,
                       false);
  });
  EXPECT_EQ(apply_design_plan(again, again.serial), kDocumentChanged);
  EXPECT_EQ(
      handle->read([](const shared::Session& s) { return s.committed().tokens_iter().size(); }),
      0u);
}

TEST_F(DesignSync, LibrarySlugsAndFileRules) {
  const std::pair<const char*, const char*> slugs[] = {{"  Brand Kit  ", "brand-kit"},
                                                       {"Brand  Kit", "brand-kit"},
                                                       {"a - b", "a--b"},
                                                       {"!Kit", "-kit"},
                                                       {"Kit!", "kit-"},
                                                       {"Café/Bar", "café-bar"},
                                                       {"ÜBER", "über"},
                                                       {"İz", "i̇z"},
                                                       {"", "library"},
                                                       {"   ", "library"}};
  for (const auto& [name, want] : slugs) EXPECT_EQ(library::library_slug(name), want) << name;
  EXPECT_EQ(library::library_path("Brand Kit"),
            home_.path / "data" / "marqueline" / "libraries" / "brand-kit.json");

  const fs::path path = library::library_path("kit");
  const MqliToken token = io::tokens::color_token("color/brand", {1, 2, 3, 255});
  library::DesignLibrary lib{"kit", path, {token}, {"Light", "Dark"}, {}};
  write_text(path, library::library_json(lib));
  const library::DesignLibrary back = library::load_library("kit");
  ASSERT_EQ(back.tokens.size(), 1u);
  EXPECT_EQ(back.tokens[0], token);
  EXPECT_EQ(back.modes, lib.modes);
  EXPECT_EQ(library::library_json(back), library::library_json(lib));

  nlohmann::json raw = nlohmann::json::parse(read_text(path));
  raw["modes"] = {"Light", 3, "Dark"};
  raw["format"] = "marqueline-library ";
  write_text(path, raw.dump());
  EXPECT_TRUE(library::load_library("kit").modes.empty());  // a foreign format reads as absent
  raw["format"] = "marqueline-library";
  raw["components"] = nlohmann::json::array({{{"id", "00000000-0000-4000-8000-000000000001"},
                                              {"parent", "00000000-0000-4000-8000-0000000000ff"},
                                              {"kind", "group"},
                                              {"name", "x"}}});
  write_text(path, raw.dump());
  const library::DesignLibrary broken = library::load_library("kit");
  EXPECT_TRUE(broken.tokens.empty());
  EXPECT_TRUE(broken.components.empty());
  EXPECT_EQ(broken.modes, (std::vector<std::string>{"Light", "Dark"}));
}

TEST_F(DesignSync, SaveToLibraryMergesTokensAndModes) {
  auto handle = new_handle();
  const model::Document empty =
      handle->read([](const shared::Session& s) { return s.committed(); });
  EXPECT_EQ(library::save_to_library("Kit", empty).blocked,
            "This document has no tokens or components to save.");

  const fs::path path = library::library_path("Kit");
  MqliToken spacing = io::tokens::number_token(io::mqli::TokenKind::Spacing, "brand", 4);
  library::DesignLibrary lib{"Kit", path, {spacing}, {"Dark", "Brand"}, {}};
  write_text(path, library::library_json(lib));
  const std::string before = read_text(path);

  const std::string key = handle->read([](const shared::Session& s) { return s.key(); });
  ASSERT_EQ(
      merge_into_document(*handle, key, {io::tokens::color_token("brand", {9, 9, 9, 255})}, "t"),
      "");
  handle->edit([](shared::Session& s) {
    model::tx::Tx tx = model::tx::Tx::make("modes");
    persist::Vector<model::SharedText> modes;
    modes = modes.push_back(model::SharedText("Light")).push_back(model::SharedText("Dark"));
    tx.push(model::tx::TxOp::SetModes{modes, model::SharedText()});
    (void)s.commit(std::move(tx), "modes");
  });
  const model::Document doc = handle->read([](const shared::Session& s) { return s.committed(); });
  const SyncPlan plan = library::save_to_library("Kit", doc);
  ASSERT_TRUE(plan.blocked.empty()) << plan.blocked;
  ASSERT_EQ(plan.entries.size(), 1u);
  EXPECT_EQ(plan.entries[0].old, before);
  EXPECT_EQ(plan.target, "Your global library “Kit” at " + path.string() +
                             ", on this machine only. Nothing is committed or published.");
  ASSERT_EQ(apply_design_plan(plan, plan.serial), "");
  const library::DesignLibrary saved = library::load_library("Kit");
  EXPECT_EQ(saved.modes, (std::vector<std::string>{"Dark", "Brand", "Light"}));
  ASSERT_EQ(saved.tokens.size(), 2u);  // the spacing stays beside the colour of its name
  EXPECT_EQ(saved.tokens[1].kind, io::mqli::TokenKind::Color);

  // Use Library Tokens in a second document brings them over.
  auto second = new_handle();
  const SyncPlan use = library::use_library_tokens_plan("Kit", second);
  EXPECT_EQ(plan_text(use).find("No files.") != std::string::npos, true);
  EXPECT_EQ(confirm_label(use), "Bring In");
  ASSERT_EQ(apply_design_plan(use, use.serial), "");
  // The document holds one token a name: the later of the two wins.
  const auto names = second->read([](const shared::Session& s) {
    std::vector<std::pair<std::string, std::uint8_t>> out;
    for (const auto& [id, t] : s.committed().tokens_iter())
      out.emplace_back(t->name.str(), t->kind);
    return out;
  });
  EXPECT_EQ(
      names,
      (std::vector<std::pair<std::string, std::uint8_t>>{{"brand", model::DesignToken::kColour}}));
  EXPECT_EQ(library::use_library_tokens_plan("Empty", second).blocked,
            "The library “Empty” has no tokens yet.");
}

}  // namespace
}  // namespace app::design_sync

namespace app::design_sync {
namespace {

// A main component named `set` (its set text) holding one rectangle, put on
// the document's first page; returns its id.
model::NodeId add_component(shared::SharedHandle& handle, std::string_view set,
                            std::optional<model::NodeId> inside = std::nullopt) {
  return handle.edit([&](shared::Session& s) {
    const model::Document& doc = s.committed();
    model::Node frame = model::Node::make(set, model::NodeKind::Tag::Frame);
    auto part = std::make_shared<model::ComponentPart>();
    part->name = model::SharedText(set);
    part->variant_set = model::SharedText(set);
    frame.component = part;
    model::Subtree sub =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(frame)));
    const model::NodeId id = sub.entries.front().id;
    const model::Page& page = *doc.pages_iter().begin();
    const model::Parent parent = inside
                                     ? model::Parent::node(*inside)
                                     : model::Parent::node(page.children[page.children.size() - 1]);
    model::tx::Tx tx =
        model::tx::Tx::make("c").append_child(doc, parent, std::move(sub.entries.front()));
    model::Subtree rect = model::Subtree::make(
        std::make_shared<const model::Node>(model::Node::make("r", model::NodeKind::Tag::Rect)));
    tx = std::move(tx).append_child(doc, model::Parent::node(id), std::move(rect.entries.front()));
    EXPECT_TRUE(s.commit(std::move(tx), "c").has_value());
    return id;
  });
}

std::vector<std::string> top_level_sets(const library::DesignLibrary& lib) {
  std::vector<std::string> out;
  for (const auto& o : lib.components) {
    if (o.parent) continue;
    if (o.component) out.push_back(o.component->set);
    if (auto it = o.extras.find("component"); it != o.extras.end())
      out.push_back(it->second.value("set", ""));
  }
  return out;
}

TEST_F(DesignSync, SaveToLibraryReplacesComponentsByKey) {
  auto first = new_handle();
  add_component(*first, "Icon");
  add_component(*first, "Card");
  const SyncPlan one = library::save_to_library(
      "Kit", first->read([](const shared::Session& s) { return s.committed(); }));
  ASSERT_EQ(apply_design_plan(one, one.serial), "");
  const library::DesignLibrary before = library::load_library("Kit");
  EXPECT_EQ(top_level_sets(before), (std::vector<std::string>{"Icon", "Card"}));
  EXPECT_EQ(before.components.size(), 4u);

  // A button holding an icon component: the nested icon is stored once,
  // inside the button, and replaces the library's top-level icon with
  // everything under it.
  auto second = new_handle();
  const model::NodeId button = add_component(*second, "Button");
  add_component(*second, "Icon", button);
  const SyncPlan two = library::save_to_library(
      "Kit", second->read([](const shared::Session& s) { return s.committed(); }));
  ASSERT_EQ(apply_design_plan(two, two.serial), "");
  const library::DesignLibrary after = library::load_library("Kit");
  EXPECT_EQ(top_level_sets(after), (std::vector<std::string>{"Card", "Button"}));
  EXPECT_EQ(after.components.size(), 6u);  // card + rect, button + rect + icon + rect
}

}  // namespace
}  // namespace app::design_sync

namespace app::design_sync {
namespace {

// Git runs with an argument vector, paths after "--", and an environment
// without the program's own variables.
TEST_F(DesignSync, GitGetsPathsAfterDashesAndNoProgramVariables) {
  TempDir p;
  const fs::path log = home_.path / "git.log";
  const fs::path fake = home_.path / "fake-git";
  write_text(fake,
             "#!/bin/sh\n"
             "{ printf 'ARGS'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; env | grep "
             "-c '^MARQUELINE_' ; } >> " +
                 log.string() +
                 "\n"
                 "case \"$1\" in rev-parse) echo " +
                 p.path.string() + ";; symbolic-ref) echo main;; esac\n");
  fs::permissions(fake, fs::perms::owner_all);
  ::setenv("MARQUELINE_GIT", fake.c_str(), 1);
  ::setenv("MARQUELINE_SOMETHING_ELSE", "x", 1);
  write_text(p.path / "-odd.css", ":root { --color-brand: #000; }");
  const SyncPlan plan =
      push_tokens_plan(p.path, {io::tokens::color_token("color/brand", {255, 0, 0, 255})}, {});
  EXPECT_EQ(plan.target, "The project at " + p.path.string() +
                             ", committed to the git repository " + p.path.string() +
                             " on branch main. Nothing is pushed to a remote.");
  EXPECT_EQ(apply_design_plan(plan, plan.serial), "");
  ::unsetenv("MARQUELINE_GIT");
  ::unsetenv("MARQUELINE_SOMETHING_ELSE");
  const std::string calls = read_text(log);
  EXPECT_NE(calls.find("ARGS [add] [--] [" + (p.path / "-odd.css").string() + "] [" +
                       (p.path / "tokens.json").string() + "]"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("ARGS [commit] [-m] [Update design tokens from Marqueline] [--] ["),
            std::string::npos)
      << calls;
  EXPECT_EQ(calls.find("\n1\n"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("ARGS [push"), std::string::npos);
}

}  // namespace
}  // namespace app::design_sync

namespace app::design_sync {
namespace {

io::mqli::MqliObject object(std::uint8_t id, std::optional<std::uint8_t> parent,
                            std::string set = {}) {
  io::mqli::MqliObject o;
  o.id.bytes[15] = id;
  if (parent) {
    io::mqli::Uuid p;
    p.bytes[15] = *parent;
    o.parent = p;
  }
  if (!set.empty()) o.extras = io::mqli::Extras({{"component", {{"set", set}}}});
  return o;
}

std::vector<int> ids(const std::vector<io::mqli::MqliObject>& objects) {
  std::vector<int> out;
  for (const auto& o : objects) out.push_back(o.id.bytes[15]);
  return out;
}

TEST(DesignLibraryComponents, ReplacedByKeyOrKeptWhenTheDocumentsCouldNotBeCopied) {
  const std::vector<io::mqli::MqliObject> library{object(1, {}, "Icon"), object(2, 1), object(3, 2),
                                                  object(4, {}, "Card"), object(5, 4)};
  const std::vector<io::mqli::MqliObject> document{object(9, {}, "Button"), object(10, 9, "Icon")};
  EXPECT_EQ(ids(library::merge_components(library, {"Button", "Icon"}, document)),
            (std::vector<int>{4, 5, 9, 10}));
  // The scratch copy failed: the library's icon stays rather than vanish.
  EXPECT_EQ(ids(library::merge_components(library, {"Button", "Icon"}, std::nullopt)),
            (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace app::design_sync
