// Random valid and invalid transactions on random documents: a transaction
// and its inverse cancel out, a failed one changes nothing, and applying the
// operations one by one agrees with applying them together.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

#include "model/design_token.hpp"
#include "model/diff.hpp"
#include "model/image.hpp"
#include "model/mode_variable.hpp"
#include "model/motion/track.hpp"
#include "model/named_style.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx_testing.hpp"

namespace model::tx {
namespace {

using testing::broken_invariant;
using testing::picture;
using Tag = NodeKind::Tag;

constexpr Tag kTags[] = {Tag::Group, Tag::Rect, Tag::Text, Tag::Frame, Tag::Path, Tag::Image};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  // Some node of the document, or an id no node has.
  NodeId node(const Document& doc) {
    if (doc.nodes.empty() || chance(5)) return NodeId(4'000'000'000u + below(3));
    auto it = doc.nodes.begin();
    for (int skip = below(static_cast<int>(doc.nodes.size())); skip > 0; --skip) ++it;
    return it->first;
  }

  PageId page(const Document& doc) {
    if (chance(5)) return PageId(4'100'000'000u);
    return doc.pages[below(static_cast<int>(doc.pages.size()))].id;
  }

  // A page or a node; mostly ones that can take children.
  Parent parent(const Document& doc) {
    if (chance(40)) return Parent::page(page(doc));
    return Parent::node(node(doc));
  }

  std::uint64_t index(const Document& doc, const Parent& parent) {
    const auto* kids = doc.children(parent);
    const int len = kids ? static_cast<int>(kids->size()) : 0;
    return static_cast<std::uint64_t>(below(len + (chance(10) ? 2 : 1)));
  }

  std::shared_ptr<const Node> content() {
    return testing::content(kTags[below(std::size(kTags))], chance(50) ? "a" : "bb");
  }

  // A fresh subtree of 1 to 5 records, sometimes damaged.
  std::vector<NodeEntry> subtree(const Document& doc) {
    std::vector<NodeEntry> records;
    const int count = 1 + below(5);
    for (int i = 0; i < count; ++i) {
      NodeEntry e = testing::fresh(i + 1 < count ? Tag::Group : kTags[below(std::size(kTags))]);
      if (i > 0) {
        // Hang it under an earlier group record.
        int up = below(i);
        while (!records[up].node->kind.is_container()) up = below(i);
        e.parent = Parent::node(records[up].id);
        records[up].children = records[up].children.push_back(e.id);
      }
      records.push_back(std::move(e));
    }
    switch (chance(25) ? below(5) : -1) {
      case 0:
        records.back().id = node(doc);
        break;  // maybe a taken id
      case 1:
        if (!doc.nodes.empty()) records.back().uuid = doc.nodes.begin()->second->uuid;
        break;
      case 2:
        records.front().children = records.front().children.push_back(NodeId(9));
        break;
      case 3:
        if (records.size() > 1) records[1].parent = Parent::page(page(doc));
        break;
      case 4:
        records.clear();
        break;
      default:
        break;
    }
    return records;
  }

  TxOp op(const Document& doc) {
    switch (below(17)) {
      case 0:
      case 1: {
        const Parent p = parent(doc);
        return TxOp::Insert{p, subtree(doc), index(doc, p)};
      }
      case 2:
        return TxOp::Remove{node(doc)};
      case 3:
      case 4: {
        const NodeId id = node(doc);
        const Parent p = parent(doc);
        return TxOp::Move{p, id, index(doc, p)};
      }
      case 5:
        return TxOp::SetNode{content(), node(doc)};
      case 6:
        return TxOp::SetMotion{node(doc),
                               chance(50) ? std::make_shared<const motion::Motion>() : nullptr};
      case 7: {
        DesignToken token;
        token.id = 1 + below(3);
        return TxOp::SetToken{token.id,
                              chance(60) ? std::make_shared<const DesignToken>(token) : nullptr};
      }
      case 8: {
        NamedStyle style;
        style.id = TextStyleId{static_cast<std::uint64_t>(1 + below(3))};
        style.size = 10 + below(5);
        return TxOp::SetTextStyle{style.id.value,
                                  chance(60) ? std::make_shared<const NamedStyle>(style) : nullptr};
      }
      case 9: {
        const std::uint64_t id = 1 + below(3);
        auto variable = ModeVariable::make("v", id, below(4));
        return TxOp::SetModeVariable{
            id, chance(60) ? std::make_shared<const ModeVariable>(*variable) : nullptr};
      }
      case 10: {
        std::vector<SharedText> names;
        for (int i = below(3); i > 0; --i) names.emplace_back(chance(50) ? "Light" : "Dark");
        return TxOp::SetModes{persist::Vector<SharedText>::from(names.begin(), names.end()),
                              SharedText(chance(50) ? "Light" : "")};
      }
      case 11: {
        Page p = Page::make("New");
        if (chance(10)) p.children = {NodeId(5)};
        if (chance(10)) p.id = page(doc);
        return TxOp::InsertPage{
            p, static_cast<std::uint64_t>(below(static_cast<int>(doc.pages.size()) + 2))};
      }
      case 12:
        return TxOp::RemovePage{page(doc)};
      case 13:
        return TxOp::MovePage{
            page(doc), static_cast<std::uint64_t>(below(static_cast<int>(doc.pages.size()) + 1))};
      case 14:
        return TxOp::UpdatePage{SharedText(chance(50) ? "P" : "Q"), Page::no_guides(), page(doc)};
      case 15: {
        AttrMap attrs;
        if (chance(50)) AttrMap::insert(attrs, "k", nlohmann::json(below(3)));
        if (chance(50)) return TxOp::SetPageAttrs{attrs, page(doc)};
        return TxOp::SetDocumentAttrs{attrs};
      }
      default: {
        if (chance(50))
          return TxOp::SetDocumentInfo{SharedText(chance(50) ? "A" : "B"), chance(20)};
        auto image = std::make_shared<const ImageAsset>(ImageAsset::make(
            "image/png", std::vector<std::uint8_t>{static_cast<std::uint8_t>(below(3))}));
        return TxOp::SetImage{image->key(), chance(70) ? image : nullptr};
      }
    }
  }

 private:
  std::mt19937 rng_;
};

// A document of a few pages and a random tree of about 30 nodes.
Document random_document(Generator& gen) {
  Document doc;
  for (int i = gen.below(3); i > 0; --i) {
    testing::must_apply(doc, Tx::make("p").with(TxOp::InsertPage{Page::make("P"), 0}));
  }
  std::vector<Parent> containers;
  for (const Page& p : doc.pages) containers.push_back(Parent::page(p.id));
  for (int i = 0; i < 30; ++i) {
    const Parent parent = containers[gen.below(static_cast<int>(containers.size()))];
    const Tag tag = gen.chance(40) ? Tag::Group : kTags[gen.below(std::size(kTags))];
    const NodeId id = testing::add(doc, parent, tag);
    if (tag == Tag::Group || tag == Tag::Frame) containers.push_back(Parent::node(id));
  }
  return doc;
}

TEST(TxApplyProperty, InverseCancelsAndFailuresChangeNothing) {
  int applied = 0;
  int failed = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    Generator gen(seed);
    Document doc = random_document(gen);
    for (int round = 0; round < 40; ++round) {
      // Build the operations against the state the earlier ones leave, so
      // that longer transactions are often valid.
      Tx tx = Tx::make("Random");
      Document state = doc;
      for (int n = 1 + gen.below(5); n > 0; --n) {
        TxOp op = gen.op(state);
        if (auto step = apply(state, Tx::make("s").with(op))) state = std::move(step->document);
        tx.push(std::move(op));
      }

      const testing::DocPicture before = picture(doc);
      const Document copy = doc;
      auto out = apply(doc, tx);

      // One operation at a time gives the same result or the same error.
      Document one_by_one = doc;
      std::optional<TxError> first_error;
      for (const TxOp& op : tx.ops) {
        auto step = apply(one_by_one, Tx::make("s").with(op));
        if (!step) {
          first_error = step.error();
          break;
        }
        one_by_one = std::move(step->document);
      }

      if (!out) {
        ++failed;
        ASSERT_EQ(first_error, out.error()) << "seed " << seed;
        ASSERT_TRUE(Document::same_content(copy, doc));
        ASSERT_EQ(picture(doc), before) << "seed " << seed << ": " << message(out.error());
        continue;
      }
      ++applied;
      ASSERT_FALSE(first_error) << "seed " << seed << ": " << message(*first_error);
      ASSERT_EQ(picture(out->document), picture(one_by_one)) << "seed " << seed;
      ASSERT_EQ(broken_invariant(out->document), "") << "seed " << seed;
      ASSERT_EQ(picture(doc), before) << "seed " << seed;

      auto back = apply(out->document, out->inverse);
      ASSERT_TRUE(back.has_value()) << "seed " << seed << ": " << message(back.error());
      ASSERT_TRUE(Document::diff(doc, back->document).empty()) << "seed " << seed;
      ASSERT_TRUE(Document::diff(back->document, doc).empty()) << "seed " << seed;
      ASSERT_EQ(picture(back->document), before) << "seed " << seed;

      // Carry on from the new document now and then, so documents age.
      if (gen.chance(50) && out->document.nodes.size() < 80) doc = std::move(out->document);
    }
  }
  // The generator must exercise both outcomes in earnest.
  EXPECT_GT(applied, 600);
  EXPECT_GT(failed, 300);
}

}  // namespace
}  // namespace model::tx
