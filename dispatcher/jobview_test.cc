#include "dispatcher/jobview.h"

#include <gtest/gtest.h>

namespace {

TEST(JobView, LayOutInRowsOfTwenty) {
  struct Case {
    int jobs, columns, rows;
  } cases[] = {
      {0, 0, 1}, {1, 1, 1}, {19, 19, 1}, {20, 20, 2}, {39, 20, 2}, {40, 20, 3}, {41, 20, 3}, {100000, 20, 5001},
  };
  for (const Case& c : cases) {
    JobView view{1, 2, 3, 4, 5, 6, 7};
    JobViewLayOut(&view, c.jobs);
    EXPECT_EQ(view.jobCount, c.jobs);
    EXPECT_EQ(view.columns, c.columns) << c.jobs;
    EXPECT_EQ(view.rows, c.rows) << c.jobs;
    EXPECT_EQ(view.firstColumn, 0);
    EXPECT_EQ(view.firstRow, 0);
  }
}

TEST(JobView, CellCentres) {
  JobView view;
  JobViewLayOut(&view, 41);
  struct Case {
    int cell, x, y;
  } cases[] = {{0, 14, 14}, {19, 470, 14}, {20, 14, 38}, {40, 14, 62}};
  for (const Case& c : cases) {
    EXPECT_EQ(JobCellX(view, c.cell), c.x) << c.cell;
    EXPECT_EQ(JobCellY(view, c.cell), c.y) << c.cell;
  }
  JobViewLayOut(&view, 7);
  EXPECT_EQ(JobCellX(view, 6), 158);
  EXPECT_EQ(JobCellY(view, 6), 14);
  EXPECT_EQ(JobFieldHeight(view, 14), 38);

  // The last cell of the largest run lies beyond int; the field's height
  // stops at the largest window.
  JobViewLayOut(&view, 2147483647);
  EXPECT_EQ(JobCellY(view, 2147483646), 2147483646LL / 20 * 24 + 14);
  EXPECT_EQ(JobFieldHeight(view, 54), 32767);
}

// The view holds the cells that show whole in the canvas's inner area: a
// cell's image reaches 2 pixels into the next cell.
TEST(JobView, FitShowsTheCellsThatShowWhole) {
  JobView view;
  JobViewLayOut(&view, 1000);  // 20 columns, 51 rows
  struct Case {
    int width, height, lastColumn, lastRow;
  } cases[] = {
      {494, 262, 19, 9},  // 600 x 370 less the menu, status lines, scrollbars
      {482, 242, 19, 9},  // just wide enough for 20 columns, high enough for 10 rows
      {481, 241, 18, 8},
      {26, 26, 0, 0},
      {1, 1, 0, 0},  // too small for one cell: the first still counts
      {-4, -4, 0, 0},
  };
  for (const Case& c : cases) {
    JobViewFit(&view, c.width, c.height);
    EXPECT_EQ(view.lastColumn, c.lastColumn) << c.width;
    EXPECT_EQ(view.lastRow, c.lastRow) << c.height;
  }
  JobViewLayOut(&view, 5);
  JobViewFit(&view, 494, 262);
  EXPECT_EQ(view.lastColumn, 4);
  EXPECT_EQ(view.lastRow, 0);
}

// Whether the whole image of the job's cell lies in the part of the canvas
// that the view shows, height pixels from its first row down: the image
// covers pixels 2 to 25 of the cell's 24.
bool CellShows(const JobView& view, int cell, int height) {
  long long top = JobCellY(view, cell) - JOBVIEW_MARGIN + 2;
  long long shownTop = static_cast<long long>(view.firstRow) * JOBVIEW_CELL;
  return top >= shownTop && top + JOBVIEW_CELL <= shownTop + height;
}

// At the end of the field the last job's cell is in the view, at any size;
// a view made larger there moves back, so that the end stays in it and the
// rows above fill the rest.
TEST(JobView, TheEndOfTheFieldIsReachedAtAnySize) {
  struct Case {
    int height;
    int firstRowLarger;  // the first row shown once 100 pixels higher
  } cases[] = {{262, 1}, {100, 8}, {500, 0}, {30, 11}};
  for (const Case& c : cases) {
    JobView view;
    JobViewLayOut(&view, 310);  // rows 0 to 15, the last job in row 15
    JobViewFit(&view, 494, c.height);
    while (JobViewScroll(&view, JOBVIEW_Y, 1) != 0) {
    }
    EXPECT_TRUE(CellShows(view, 309, c.height)) << c.height;
    JobViewFit(&view, 494, c.height + 100);
    EXPECT_TRUE(CellShows(view, 309, c.height + 100)) << c.height;
    EXPECT_EQ(view.firstRow, c.firstRowLarger) << c.height;
  }
}

TEST(JobView, ScrollByCellsPagesAndToAPlace) {
  JobView view;
  JobViewLayOut(&view, 1000);  // 51 rows
  JobViewFit(&view, 494, 262);  // 10 rows shown
  // Every column is visible: no horizontal scroll either way.
  EXPECT_EQ(JobViewScroll(&view, JOBVIEW_X, 1), 0);
  EXPECT_EQ(JobViewScroll(&view, JOBVIEW_X, -1), 0);
  EXPECT_EQ(JobViewScroll(&view, JOBVIEW_Y, -1), 0);
  EXPECT_EQ(JobViewPage(view, JOBVIEW_Y), 10);
  struct Step {
    int cells;        // a scroll by cells, or
    double fraction;  // a move to a place (cells 0)
    int moved, firstRow;
  } steps[] = {
      {1, 0, 1, 1},      {10, 0, 10, 11},    {-10, 0, -10, 1}, {100, 0, 40, 41}, {1, 0, 0, 41},
      {0, 0.5, -16, 25}, {0, 0.0, -25, 0},   {0, 1.0, 41, 41}, {0, 2.0, 0, 41},  {0, -1.0, -41, 0},
  };
  for (const Step& step : steps) {
    int moved = step.cells != 0 ? JobViewScroll(&view, JOBVIEW_Y, step.cells)
                                : JobViewMoveTo(&view, JOBVIEW_Y, step.fraction);
    EXPECT_EQ(moved, step.moved) << step.cells << " " << step.fraction;
    EXPECT_EQ(view.firstRow, step.firstRow) << step.cells << " " << step.fraction;
    EXPECT_EQ(view.lastRow, step.firstRow + 9) << step.cells << " " << step.fraction;
  }
  JobViewMoveTo(&view, JOBVIEW_Y, 1.0);
  double first = 0;
  double last = 0;
  ASSERT_TRUE(JobViewFractions(view, JOBVIEW_Y, &first, &last));
  EXPECT_DOUBLE_EQ(first, 41.0 / 50);
  EXPECT_DOUBLE_EQ(last, 1.0);
  ASSERT_TRUE(JobViewFractions(view, JOBVIEW_X, &first, &last));
  EXPECT_DOUBLE_EQ(first, 0);
  EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST(JobView, NoScrollbarForASingleRowOrColumn) {
  JobView view;
  double first = -1;
  double last = -1;
  JobViewLayOut(&view, 0);
  JobViewFit(&view, 600, 370);
  EXPECT_EQ(JobViewScroll(&view, JOBVIEW_X, 1), 0);
  EXPECT_EQ(JobViewScroll(&view, JOBVIEW_Y, 1), 0);
  EXPECT_FALSE(JobViewFractions(view, JOBVIEW_X, &first, &last));
  EXPECT_FALSE(JobViewFractions(view, JOBVIEW_Y, &first, &last));
  JobViewLayOut(&view, 1);
  EXPECT_FALSE(JobViewFractions(view, JOBVIEW_X, &first, &last));
  EXPECT_EQ(first, -1);
}

}  // namespace
