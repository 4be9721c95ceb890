/*
 * Keeps the job canvas's layout as plain numbers. JobViewLayOut sets the columns and rows from the
 * job count and zeroes the rest. JobViewFit then sets the visible range from the pixel size, and
 * the scroll and move calls shift that range but keep its length. Axis holds references to one
 * direction's first and last fields along with its cell count, so show and JobViewScroll treat
 * columns and rows the same way. Right after layout the range is a single cell until a fit widens
 * it.
 */
#include "dispatcher/jobview.h"

#include <algorithm>
#include <cmath>

namespace {

// The cells that show whole in extent pixels: a cell's image covers pixels
// 2 to 25 of its 24, so the last one needs 2 pixels beyond its own.
int wholecells(int extent) { return std::max(1, (extent - 2) / JOBVIEW_CELL); }

struct Axis {
  int& first;
  int& last;
  int cells;
};

Axis axisof(JobView* view, JobAxis axis) {
  if (axis == JOBVIEW_X) return {view->firstColumn, view->lastColumn, view->columns};
  return {view->firstRow, view->lastRow, view->rows};
}

// Shows count cells from first on, within the field.
void show(Axis a, int count) {
  // The range is pulled back to end at the field's edge. With 51 rows, 10 shown and first 45,
  // first becomes 41 and last 50. A field narrower than the count starts at 0 and ends at its last
  // cell.
  a.first = std::max(0, std::min(a.first, a.cells - count));
  a.last = std::max(a.first, std::min(a.first + count - 1, a.cells - 1));
}

}  // namespace

void JobViewLayOut(JobView* view, int jobCount) {
  *view = JobView{};
  view->jobCount = jobCount;
  if (jobCount >= JOBVIEW_MAXCOLUMNS) {
    view->columns = JOBVIEW_MAXCOLUMNS;
    view->rows = jobCount / JOBVIEW_MAXCOLUMNS + 1;
  } else {
    view->columns = jobCount;
    view->rows = 1;
  }
}

long long JobCellX(const JobView& view, int cell) {
  // Multiplied in long long so that the last rows of the largest runs don't overflow; cell 19 of
  // 20 columns gives 19*24+14 = 470.
  return static_cast<long long>(cell % view.columns) * JOBVIEW_CELL + JOBVIEW_MARGIN;
}

long long JobCellY(const JobView& view, int cell) {
  return static_cast<long long>(cell / view.columns) * JOBVIEW_CELL + JOBVIEW_MARGIN;
}

int JobFieldHeight(const JobView& view, int margin) {
  constexpr long long LARGEST = 32767;
  // Capped at 32767 so that a tall field never asks for more than the largest window.
  return static_cast<int>(std::min(static_cast<long long>(view.rows) * JOBVIEW_CELL + margin, LARGEST));
}

void JobViewFit(JobView* view, int width, int height) {
  show(axisof(view, JOBVIEW_X), wholecells(width));
  show(axisof(view, JOBVIEW_Y), wholecells(height));
}

int JobViewScroll(JobView* view, JobAxis axis, int cells) {
  Axis a = axisof(view, axis);
  int shown = a.last - a.first + 1;
  int before = a.first;
  long long wanted = static_cast<long long>(a.first) + cells;
  // Summed in long long so that a large cells value can't overflow. With 51 rows and 10 shown,
  // first stops at 41: from row 1, a scroll of 100 moves 40.
  a.first = static_cast<int>(std::clamp(wanted, 0LL, std::max(0LL, static_cast<long long>(a.cells) - shown)));
  a.last = a.first + shown - 1;
  return a.first - before;
}

int JobViewPage(const JobView& view, JobAxis axis) {
  return axis == JOBVIEW_X ? view.lastColumn - view.firstColumn + 1 : view.lastRow - view.firstRow + 1;
}

int JobViewMoveTo(JobView* view, JobAxis axis, double fraction) {
  Axis a = axisof(view, axis);
  // Written as a negated test so that a NaN fraction also becomes 0.
  if (!(fraction >= 0)) fraction = 0;
  if (fraction > 1) fraction = 1;
  // The fraction maps onto the cells less one: 0.5 of 51 rows gives row 25, and 1.0 gives 50,
  // which the scroll then pulls back to 41.
  int target = static_cast<int>(std::lround(fraction * std::max(a.cells - 1, 0)));
  return JobViewScroll(view, axis, target - a.first);
}

bool JobViewFractions(const JobView& view, JobAxis axis, double* first, double* last) {
  int cells = axis == JOBVIEW_X ? view.columns : view.rows;
  // With one cell or none, cells - 1 would be zero, so no fractions are given.
  if (cells <= 1) return false;
  *first = static_cast<double>(axis == JOBVIEW_X ? view.firstColumn : view.firstRow) / (cells - 1);
  *last = static_cast<double>(axis == JOBVIEW_X ? view.lastColumn : view.lastRow) / (cells - 1);
  return true;
}
