// The layout of the job canvas, without a display: one 24-pixel cell per
// job in rows of at most 20, the part of the field the window shows, and
// its moves by cells, by pages and to a place. The window (dispcanvas_tk.h)
// draws and scrolls the canvas by these numbers.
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

// Fits the view to the canvas's inner area (its size less its border and
// highlight) of width x height pixels: as many columns and rows as show
// whole, at least one. When the view would then reach past the field's
// end, its first column or row moves back, so that the last ones show; the
// window scrolls the canvas by that change.
void JobViewFit(JobView* view, int width, int height);

enum JobAxis { JOBVIEW_X, JOBVIEW_Y };

// Moves the view by cells along axis (back for a negative number), as far
// as the field allows: the number of cells it moved, 0 at the field's edge.
int JobViewScroll(JobView* view, JobAxis axis, int cells);

// The cells a page moves along axis: as many as the view shows whole.
int JobViewPage(const JobView& view, JobAxis axis);

// Moves the view along axis so that it starts at fraction of the field
// (the scrollbar's slider dragged there), within the field: the number of
// cells it moved.
int JobViewMoveTo(JobView* view, JobAxis axis, double fraction);

// The scrollbar's fractions for axis: first and last visible cell over the
// cells less one. false when the field has at most one cell along axis,
// which leaves the scrollbar as it is.
bool JobViewFractions(const JobView& view, JobAxis axis, double* first, double* last);
