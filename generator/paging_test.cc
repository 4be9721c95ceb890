#include "generator/paging.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ten parameters of 50 pixels in a window whose page holds four.
PageLayout TenOfWhichFourFit() {
  PageLayout layout;
  PageSetFrames(&layout, std::vector<int>(10, 50));
  PageResize(&layout, 200 + PAGE_MARGIN);
  PageLayOut(&layout);
  return layout;
}

int Scroll(const PageLayout& layout, std::vector<const char*> words) {
  words.insert(words.begin(), "ScrollParameters");
  return PageScrollTarget(layout, static_cast<int>(words.size()), words.data());
}

TEST(PagingTest, PagesHoldWholeParametersUpToTheHeight) {
  PageLayout layout = TenOfWhichFourFit();
  EXPECT_EQ(layout.paramCount, 10);
  EXPECT_EQ(layout.panelHeight, 500);
  EXPECT_EQ(layout.pageLast, 3);
  EXPECT_EQ(PagePackedEnd(layout), 4);

  layout.pageFirst = 5;
  EXPECT_EQ(PageLayOut(&layout), 9);
  EXPECT_EQ(layout.pageOffset, 250);
  EXPECT_DOUBLE_EQ(PageTopFraction(layout), 0.5);
  EXPECT_DOUBLE_EQ(PageBottomFraction(layout), 0.9);

  // The end of the panel before the height is filled: pageLast is the count.
  layout.pageFirst = 8;
  EXPECT_EQ(PageLayOut(&layout), 10);
  EXPECT_EQ(layout.pageLast, 10);
  EXPECT_EQ(PagePackedEnd(layout), 10);
  EXPECT_DOUBLE_EQ(PageBottomFraction(layout), 1.0);

  // A frame taller than the page still makes a page of its own; one that
  // reaches the height exactly ends it.
  PageSetFrames(&layout, {500, 50, 150, 50});
  EXPECT_EQ(PageLayOut(&layout), 1);
  EXPECT_EQ(layout.pageLast, 0);
  layout.pageFirst = 1;
  EXPECT_EQ(PageLayOut(&layout), 3);
  EXPECT_EQ(layout.pageLast, 2);
}

TEST(PagingTest, ScrollbarWordsMoveByWholeParameters) {
  PageLayout layout = TenOfWhichFourFit();
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "1", "units"}), 1);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "1", "pages"}), 4);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "-1", "units"}), 0);
  // Any amount moves one parameter, or one page, by its sign (the wheel
  // sends 5).
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "5", "units"}), 1);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "+2", "pages"}), 4);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "-1", "pages"}), 0);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "0", "units"}), 0);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "down", "units"}), 0);
  EXPECT_EQ(Scroll(layout, {"yview", "moveto", "0.5"}), 5);
  // The end is the last page, the last four, not the last one alone.
  EXPECT_EQ(Scroll(layout, {"yview", "moveto", "1.0"}), 6);
  EXPECT_EQ(Scroll(layout, {"yview", "moveto", "7"}), 6);
  EXPECT_EQ(Scroll(layout, {"yview", "moveto", "-0.5"}), 0);
  EXPECT_EQ(Scroll(layout, {"yview", "moveto", "half"}), 0);
  EXPECT_EQ(Scroll(layout, {"yview", "moveto"}), 0);
  layout.pageFirst = 9;
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "1", "units"}), 9);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "-1", "units"}), 8);
  EXPECT_EQ(Scroll(layout, {"yview", "scroll", "-5", "units"}), 8);
  PageLayout empty;
  EXPECT_EQ(Scroll(empty, {"yview", "moveto", "0.5"}), 0);
  // A last parameter taller than the page is the last page alone.
  PageSetFrames(&layout, {50, 50, 50, 300});
  EXPECT_EQ(Scroll(layout, {"yview", "moveto", "1.0"}), 3);
}

// A page moves to the parameter after the page, or to its last one when
// that is shown only in part; back by the parameters that fit the height;
// never past the page that reaches the end.
TEST(PagingTest, PagesMoveByWhatThePageShows) {
  PageLayout layout;
  PageSetFrames(&layout, {120, 60, 60, 300, 40, 40, 40});
  PageResize(&layout, 200 + PAGE_MARGIN);
  PageLayOut(&layout);
  struct Step {
    const char* amount;
    int first;
  } steps[] = {
      {"1", 2},    // 120 + 60 + 60 passes 200: the third, partly shown, comes first
      {"1", 3},    // 60 + 300: the fourth is partly shown
      {"1", 4},    // it fills the page alone
      {"1", 4},    // 40 + 40 + 40: the page reaches the end
      {"-1", 3},   // 300 alone passes 200: one back
      {"-1", 1},   // 60 + 60 fit, 120 more does not
      {"-1", 0},
      {"-1", 0},
  };
  for (const Step& step : steps) {
    layout.pageFirst = Scroll(layout, {"yview", "scroll", step.amount, "pages"});
    PageLayOut(&layout);
    EXPECT_EQ(layout.pageFirst, step.first) << step.amount;
  }
}

TEST(PagingTest, ResizingChangesThePageOnlyWithTheHeight) {
  PageLayout layout = TenOfWhichFourFit();
  EXPECT_FALSE(PageResize(&layout, 280));
  EXPECT_TRUE(PageResize(&layout, 380));
  EXPECT_EQ(layout.pageHeight, 300);
  EXPECT_EQ(PageLayOut(&layout), 6);
}

TEST(PagingTest, TabPagesToItsTarget) {
  PageLayout layout = TenOfWhichFourFit();
  // Shift-Tab from the first parameter goes round to the last.
  EXPECT_EQ(PageShiftTabTarget(layout, 9), 9);
  layout.pageFirst = 5;
  EXPECT_EQ(PageShiftTabTarget(layout, 4), 4);
  // Tab from the last widget of the last parameter goes back to the first.
  layout.pageFirst = 7;
  EXPECT_EQ(PageTabTarget(layout, true, 0), 0);
  EXPECT_EQ(PageTabTarget(layout, false, 9), 8);
  // Within the last parameter the page stays there.
  layout.pageFirst = 9;
  EXPECT_EQ(PageTabTarget(layout, false, 9), 9);

  // A tall parameter between: the page moves on until the target is on it.
  PageSetFrames(&layout, {50, 50, 300, 50});
  PageResize(&layout, 100 + PAGE_MARGIN);
  EXPECT_EQ(PageTabTarget(layout, false, 3), 3);
}

}  // namespace
