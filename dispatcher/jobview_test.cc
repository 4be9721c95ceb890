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

TEST(JobView, FitKeepsTheVisiblePartWithinTheField) {
  JobView view;
  JobViewLayOut(&view, 1000);  // 20 columns, 51 rows
  // 600 x 370: (572 / 24) - 1 = 22 columns clamped to 19; (320 / 24) - 1 = 12.
  JobViewFit(&view, 600, 370);
  EXPECT_EQ(view.lastColumn, 19);
  EXPECT_EQ(view.lastRow, 12);
  // A window too small for one cell still shows the first.
  JobViewFit(&view, 1, 1);
  EXPECT_EQ(view.lastColumn, 0);
  EXPECT_EQ(view.lastRow, 0);

  JobViewLayOut(&view, 5);
  JobViewFit(&view, 600, 370);
  EXPECT_EQ(view.lastColumn, 4);
  EXPECT_EQ(view.lastRow, 0);
}

TEST(JobView, ScrollStopsAtTheEdges) {
  JobView view;
  JobViewLayOut(&view, 1000);
  JobViewFit(&view, 600, 370);
  // Every column is visible: no horizontal scroll either way.
  EXPECT_FALSE(JobViewScroll(&view, JOBVIEW_X, 1));
  EXPECT_FALSE(JobViewScroll(&view, JOBVIEW_X, -1));
  EXPECT_FALSE(JobViewScroll(&view, JOBVIEW_Y, -1));

  int steps = 0;
  while (JobViewScroll(&view, JOBVIEW_Y, 1)) ++steps;
  EXPECT_EQ(steps, 38);  // rows 38 to 50 are the last 13
  EXPECT_EQ(view.firstRow, 38);
  EXPECT_EQ(view.lastRow, 50);
  double first = 0;
  double last = 0;
  ASSERT_TRUE(JobViewFractions(view, JOBVIEW_Y, &first, &last));
  EXPECT_DOUBLE_EQ(first, 38.0 / 50);
  EXPECT_DOUBLE_EQ(last, 1.0);
  EXPECT_TRUE(JobViewScroll(&view, JOBVIEW_Y, -1));
  EXPECT_EQ(view.firstRow, 37);
  EXPECT_EQ(view.lastRow, 49);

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
  EXPECT_FALSE(JobViewScroll(&view, JOBVIEW_X, 1));
  EXPECT_FALSE(JobViewScroll(&view, JOBVIEW_Y, 1));
  EXPECT_FALSE(JobViewFractions(view, JOBVIEW_X, &first, &last));
  EXPECT_FALSE(JobViewFractions(view, JOBVIEW_Y, &first, &last));
  JobViewLayOut(&view, 1);
  EXPECT_FALSE(JobViewFractions(view, JOBVIEW_X, &first, &last));
  EXPECT_EQ(first, -1);
}

}  // namespace
