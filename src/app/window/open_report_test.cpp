#include "app/window/open_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::facade {
namespace {

std::vector<std::string> numbered(std::size_t count) {
  std::vector<std::string> notes;
  for (std::size_t i = 1; i <= count; ++i) notes.push_back("note " + std::to_string(i));
  return notes;
}

TEST(ImportNotesReport, ListsTheFirstEightNotesAndCountsTheRest) {
  const std::string eight = "note 1\nnote 2\nnote 3\nnote 4\nnote 5\nnote 6\nnote 7\nnote 8";
  struct Case {
    std::size_t count;
    std::string detail;
  };
  const Case cases[] = {
      {1, "note 1"},
      {8, eight},
      {9, eight + "\nand 1 more in the log"},
      {10, eight + "\nand 2 more in the log"},
      {100000, eight + "\nand 99992 more in the log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_notes_detail(numbered(c.count)), c.detail) << c.count;
  }
}

TEST(ImportNotesReport, TitlesNameTheLastComponentOrNothing) {
  EXPECT_EQ(open_failure_title("/tmp/a b/Poster.svg"), "Couldn\u2019t open \u201cPoster.svg\u201d");
  EXPECT_EQ(open_failure_title("/"), "Couldn\u2019t open \u201c\u201d");
  EXPECT_EQ(import_notes_title("dir/art.fig"), "art.fig was opened with notes");
  // A name that is not UTF-8 is shown with replacement characters.
  EXPECT_EQ(import_notes_title("x/\xff.svg"), "\uFFFD.svg was opened with notes");
}

}  // namespace
}  // namespace app::facade
