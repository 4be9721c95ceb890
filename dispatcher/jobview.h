// The layout of the job canvas, without a display: one 24-pixel cell per
// job in rows of at most 20, the part of the field the window shows, and
// the scroll steps of one cell. The window (dispwindow_tk.h) draws and
// scrolls the canvas by these numbers.
#pragma once

constexpr int JOBVIEW_CELL = 24;        // pixels per cell, and per scroll unit
constexpr int JOBVIEW_MARGIN = 14;      // the centre of the first cell
constexpr int JOBVIEW_MAXCOLUMNS = 20;  // cells per row of a run over 19 jobs

struct JobView {
  int jobCount;
  int columns;      // cells per row
  int rows;         // rows of cells
  int firstColumn;  // first visible column
  int firstRow;     // first visible row
  int lastColumn;   // last visible column
  int lastRow;      // last visible row
};

// Lays the field out for jobCount jobs: up to 19 jobs in one row, more in
// rows of 20 with jobCount / 20 + 1 rows (a multiple of 20 ends with an
// empty row); the view at the first row and column.
void JobViewLayOut(JobView* view, int jobCount);

// The centre of cell i on the canvas (beyond int for the last rows of the
// largest runs).
long long JobCellX(const JobView& view, int cell);
long long JobCellY(const JobView& view, int cell);

// The height of the whole field with margin pixels to spare, at most that
// of the largest X window (32767).
int JobFieldHeight(const JobView& view, int margin);

// The last visible column and row for a main window of width x height
// pixels, kept within the first visible one and the field.
void JobViewFit(JobView* view, int width, int height);

enum JobAxis { JOBVIEW_X, JOBVIEW_Y };

// Moves the view one cell along axis, forward for direction > 0, back
// otherwise. false, and nothing moved, at the field's edge.
bool JobViewScroll(JobView* view, JobAxis axis, int direction);

// The scrollbar's fractions for axis: first and last visible cell over the
// cells less one. false when the field has at most one cell along axis,
// which leaves the scrollbar as it is.
bool JobViewFractions(const JobView& view, JobAxis axis, double* first, double* last);
