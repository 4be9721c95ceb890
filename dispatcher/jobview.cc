#include "dispatcher/jobview.h"

#include <algorithm>

namespace {

// The window's room around the field: the scrollbar and borders beside it,
// the menu bar and the status lines above.
constexpr int SIDE_ROOM = 28;
constexpr int TOP_ROOM = 50;

int lastvisible(int extent, int room, int first, int cells) {
  int last = (extent - room) / JOBVIEW_CELL + first - 1;
  return std::min(std::max(last, first), cells - 1);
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
  return static_cast<long long>(cell % view.columns) * JOBVIEW_CELL + JOBVIEW_MARGIN;
}

long long JobCellY(const JobView& view, int cell) {
  return static_cast<long long>(cell / view.columns) * JOBVIEW_CELL + JOBVIEW_MARGIN;
}

int JobFieldHeight(const JobView& view, int margin) {
  constexpr long long LARGEST = 32767;
  return static_cast<int>(std::min(static_cast<long long>(view.rows) * JOBVIEW_CELL + margin, LARGEST));
}

void JobViewFit(JobView* view, int width, int height) {
  view->lastColumn = lastvisible(width, SIDE_ROOM, view->firstColumn, view->columns);
  view->lastRow = lastvisible(height, TOP_ROOM, view->firstRow, view->rows);
}

bool JobViewScroll(JobView* view, JobAxis axis, int direction) {
  int& first = axis == JOBVIEW_X ? view->firstColumn : view->firstRow;
  int& last = axis == JOBVIEW_X ? view->lastColumn : view->lastRow;
  int cells = axis == JOBVIEW_X ? view->columns : view->rows;
  if (direction > 0) {
    if (last + 1 >= cells) return false;
    ++first;
    ++last;
  } else {
    if (first == 0) return false;
    --first;
    --last;
  }
  return true;
}

bool JobViewFractions(const JobView& view, JobAxis axis, double* first, double* last) {
  int cells = axis == JOBVIEW_X ? view.columns : view.rows;
  if (cells <= 1) return false;
  *first = static_cast<double>(axis == JOBVIEW_X ? view.firstColumn : view.firstRow) / (cells - 1);
  *last = static_cast<double>(axis == JOBVIEW_X ? view.lastColumn : view.lastRow) / (cells - 1);
  return true;
}
