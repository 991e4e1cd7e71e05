#include "export/subject.hpp"

#include <gtest/gtest.h>

#include "model/node.hpp"
#include "render/test_support.hpp"

namespace exporter {
namespace {

using render::testing::DocBuilder;
using render::testing::filled_rect;
using render::testing::frame;
using model::NodeId;

model::Node named(model::Node n, std::string_view name, bool visible = true, bool exported = true) {
  n.name = model::SharedText(name);
  n.visible = visible;
  n.exported = exported;
  return n;
}

model::Node layer(bool visible = true) {
  model::Node n = model::Node::new_layer("Layer", {0, 0, 1, 1});
  n.visible = visible;
  return n;
}

const FrameTarget* frame_of(const ExportSubject& s) { return std::get_if<FrameTarget>(&s.target); }

TEST(ExportSubject, PageSubjectsFollowFramesFlagsAndVisibility) {
  // One page per case; what page_subject gives, or its sentence.
  struct Case {
    const char* what;
    std::function<void(DocBuilder&, std::vector<NodeId>&)> build;
    int frame_index;            // index into the ids of the frame expected, -1: objects
    std::vector<int> objects;   // indexes of the objects expected
    const char* error;          // the refusal, or null
  };
  const Case cases[] = {
      {"second frame exports when the first is off",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(named(frame(0, 0, 10, 10), "A", true, false)));
         ids.push_back(b.add(named(frame(20, 0, 30, 10), "B")));
       },
       1, {}, nullptr},
      {"a hidden frame leaves the page's objects",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(named(frame(0, 0, 10, 10), "A", false)));
         ids.push_back(b.add(filled_rect(0, 0, 5, 5)));
       },
       -1, {1}, nullptr},
      {"one frame set not to export is named",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(named(frame(0, 0, 10, 10), "Home", true, false)));
         ids.push_back(b.add(filled_rect(0, 0, 5, 5)));
       },
       -1, {},
       "\u201cHome\u201d is set not to export. Turn it on in Properties \u25b8 Object, or pick "
       "another frame."},
      {"two frames set not to export",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(named(frame(0, 0, 10, 10), "A", true, false)));
         ids.push_back(b.add(named(frame(0, 0, 10, 10), "B", true, false)));
       },
       -1, {}, "Every frame is set not to export. Turn one on in Properties \u25b8 Object."},
      {"a hidden layer of visible shapes",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(layer(false)));
         ids.push_back(b.add(filled_rect(0, 0, 5, 5), ids[0]));
       },
       -1, {}, "Nothing to export. This page has no frame and no objects."},
      {"a visible layer lists its shown children, never itself",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(layer()));
         ids.push_back(b.add(named(filled_rect(0, 0, 5, 5), "hidden", false), ids[0]));
         ids.push_back(b.add(filled_rect(0, 0, 5, 5), ids[0]));
         ids.push_back(b.add(filled_rect(9, 9, 10, 10)));
       },
       -1, {2, 3}, nullptr},
      {"a frame inside a layer is a board",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(layer()));
         ids.push_back(b.add(named(frame(0, 0, 10, 10), "In layer"), ids[0]));
       },
       1, {}, nullptr},
      {"a frame inside a hidden layer is not shown",
       [](DocBuilder& b, std::vector<NodeId>& ids) {
         ids.push_back(b.add(layer(false)));
         ids.push_back(b.add(named(frame(0, 0, 10, 10), "In layer"), ids[0]));
         ids.push_back(b.add(filled_rect(0, 0, 5, 5)));
       },
       -1, {2}, nullptr},
      {"an empty page", [](DocBuilder&, std::vector<NodeId>&) {}, -1, {},
       "Nothing to export. This page has no frame and no objects."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocBuilder b;
    std::vector<NodeId> ids;
    c.build(b, ids);
    const auto got = subject::page_subject(b.doc, b.page);
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->page, b.page);
    if (c.frame_index >= 0) {
      ASSERT_NE(frame_of(*got), nullptr);
      EXPECT_EQ(frame_of(*got)->frame, ids[std::size_t(c.frame_index)]);
      EXPECT_EQ(got->name, b.node(ids[std::size_t(c.frame_index)]).name.view());
    } else {
      std::vector<NodeId> want;
      for (int k : c.objects) want.push_back(ids[std::size_t(k)]);
      ASSERT_NE(std::get_if<ObjectsTarget>(&got->target), nullptr);
      EXPECT_EQ(std::get<ObjectsTarget>(got->target).ids, want);
      EXPECT_EQ(got->name, b.doc.page(b.page)->name.view());
    }
  }
}

TEST(ExportSubject, DocumentSubjectsGoInPageOrder) {
  DocBuilder b;
  const NodeId a = b.add(named(frame(0, 0, 800, 600), "A"));
  const NodeId off = b.add(named(frame(0, 0, 10, 10), "Off", true, false));
  const NodeId bb = b.add(named(frame(900, 0, 1920, 1080), "B"));
  b.add(filled_rect(0, 0, 1, 1));  // loose objects of a page with frames never count
  const model::PageId p2 = b.add_page();
  const model::PageId p1 = b.page;
  b.page = p2;
  const NodeId r1 = b.add(filled_rect(0, 0, 5, 5));
  const NodeId r2 = b.add(filled_rect(5, 5, 9, 9));
  b.add_page();  // nothing on page 3
  const auto got = subject::document_subjects(b.doc);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0], (ExportSubject{"A", FrameTarget{a}, p1}));
  EXPECT_EQ((*got)[1], (ExportSubject{"B", FrameTarget{bb}, p1}));
  EXPECT_EQ((*got)[2], (ExportSubject{"Page 2", ObjectsTarget{{r1, r2}}, p2}));
  (void)off;
}

TEST(ExportSubject, DocumentRefusalsNameWhatIsMissing) {
  DocBuilder empty;
  empty.add_page();
  EXPECT_EQ(subject::document_subjects(empty.doc).error().message,
            "Nothing to export. No page has a frame or an object.");
  DocBuilder off;  // an empty first page, then frames all set not to export
  off.page = off.add_page();
  off.add(named(frame(0, 0, 10, 10), "A", true, false));
  off.add(named(frame(0, 0, 10, 10), "B", true, false));
  EXPECT_EQ(subject::document_subjects(off.doc).error().message,
            "Every frame is set not to export. Turn one on in Properties \u25b8 Object.");
}

TEST(ExportSubject, PaperIsAVisibleFill) {
  DocBuilder b;
  model::Node filled = render::testing::with_fill(frame(0, 0, 10, 10), {1, 1, 1, 1});
  const NodeId paper = b.add(filled);
  model::Node hidden = filled;
  auto paints = *hidden.paints;
  paints[0].visible = false;
  hidden.paints = std::make_shared<const std::vector<model::Paint>>(paints);
  const NodeId bare = b.add(hidden);
  EXPECT_TRUE(frame_has_paper(*subject::frame_subject(b.doc, paper), b.doc));
  EXPECT_FALSE(frame_has_paper(*subject::frame_subject(b.doc, bare), b.doc));
  EXPECT_FALSE(frame_has_paper(ExportSubject{"", ObjectsTarget{{paper}}, b.page}, b.doc));
  // A frame nested in a group is no board.
  const NodeId g = b.add(render::testing::group());
  const NodeId nested = b.add(frame(0, 0, 1, 1), g);
  EXPECT_EQ(subject::frame_subject(b.doc, nested), std::nullopt);
}

}  // namespace
}  // namespace exporter
