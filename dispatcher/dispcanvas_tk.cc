#include "dispatcher/dispcanvas_tk.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/numread.h"
#include "dispatcher/control.h"
#include "gui/tclglue.h"

namespace {

DispWindow* Of(void* data) { return static_cast<DispWindow*>(data); }

// --- cells ------------------------------------------------------------------

// Draws the job's image at its cell, records the new canvas item and puts
// it first in the canvas's display list.
//
// Why first: Tk keeps every use of an image in a list, newest first, and
// freeing a use (deleting its item) searches that list from the front.
// With each new item first in the display list, and the cells first drawn
// from the last job to the first, the item freed is always near the front
// of its image's list: when a job leaves "wait" (jobs start in about job
// order) and when the canvas is destroyed (items go in display order).
// Otherwise each start, and each item at the end, would cost a search
// through every waiting cell: seconds for a large run.
void DrawCell(DispWindow* window, Job* job) {
  char command[128];
  std::snprintf(command, sizeof command, ".job create image %lld %lld -image %s\n",
                JobCellX(window->view, job->cell), JobCellY(window->view, job->cell), GetJobStatus(job->state));
  EvalTclCommand(window->interp, command);
  job->canvasItem = std::atoi(Tcl_GetStringResult(window->interp));
  std::snprintf(command, sizeof command, ".job lower %d\n", job->canvasItem);
  EvalTclCommand(window->interp, command);
}

void RedrawCell(DispWindow* window, Job* job) {
  char command[64];
  std::snprintf(command, sizeof command, ".job delete %d\n", job->canvasItem);
  EvalTclCommand(window->interp, command);
  DrawCell(window, job);
}

// A job's new state is drawn in its cell at once: the canvas item is
// replaced, which costs little; the canvas's redisplay, which costs the
// more the more cells there are, is Tk's idle work (see UpdateDisplay).
void JobChanged(void* data, Job* job) {
  DispWindow* window = Of(data);
  if (window->closed || job->cell < 0 || job->cell >= window->view.jobCount) return;
  RedrawCell(window, job);
}

// --- status lines and updates -------------------------------------------------

// Sets a status line's variable when its text changed, so that an unchanged
// line costs its label nothing.
void SetLine(DispWindow* window, std::string* last, const char* variable, const char* text) {
  if (*last == text) return;
  *last = text;
  Tcl_SetVar(window->interp, variable, text, TCL_GLOBAL_ONLY);
}

Tk_Window WindowOf(DispWindow* window, const char* path) {
  Tk_Window found = Tk_NameToWindow(window->interp, path, window->mainWindow);
  if (!found) Tcl_ResetResult(window->interp);
  return found;
}

void ShowLines(void* data, const char* jobs, const char* nodes) {
  DispWindow* window = Of(data);
  SetLine(window, &window->jobLine, "var_jobvars", jobs);
  SetLine(window, &window->nodeLine, "var_servervars", nodes);
  if (window->minWidth == 0 || window->closed) return;
  for (const char* line : {".jobvars", ".servervars"}) {
    Tk_Window label = WindowOf(window, line);
    if (label && Tk_ReqWidth(label) > window->minWidth) {
      FitWindowMinimum(window);
      return;
    }
  }
}

// At most this often the dispatch step redraws (runs the idle callbacks).
constexpr std::chrono::milliseconds REDRAW_EVERY{100};

// Processes the window events that are pending, never a channel's: the
// dispatch step runs inside a channel handler and must not nest. The idle
// events (the cells' images and the canvas's redisplay) are processed too,
// but at most every REDRAW_EVERY: Tk redisplays a canvas by walking all its
// items, milliseconds for a run of 100,000 jobs, so redisplaying at every
// step would make the window the bottleneck of dispatch. The cells' items
// are always up to date; what is left to show is shown at the next such
// step or when the event loop is idle.
void UpdateDisplay(void* data) {
  DispWindow* window = Of(data);
  while (Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_DONT_WAIT)) {
  }
  auto now = std::chrono::steady_clock::now();
  if (now - window->lastRedraw < REDRAW_EVERY) return;
  window->lastRedraw = now;
  while (Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
  }
}

// --- channels -------------------------------------------------------------------

// The handler record lives in the window's table until the descriptor is
// unwatched, which the core may do from inside its own handler.
void OnReadable(ClientData data, int) {
  DispWindow::Handler handler = *static_cast<DispWindow::Handler*>(data);
  handler.proc(handler.client);
}

int Watch(void* data, int fd, DispReadable proc, void* client) {
  DispWindow::Handler& handler = Of(data)->handlers[fd];
  handler = DispWindow::Handler{proc, client};
  Tcl_CreateFileHandler(fd, TCL_READABLE, OnReadable, &handler);
  return 0;
}

void Unwatch(void* data, int fd) {
  Tcl_DeleteFileHandler(fd);
  Of(data)->handlers.erase(fd);
}

// --- view -----------------------------------------------------------------------

void SetScrollbar(DispWindow* window, JobAxis axis) {
  double first = 0;
  double last = 0;
  if (!JobViewFractions(window->view, axis, &first, &last)) return;
  // Written without the locale: Tcl reads only a decimal point.
  char firstText[32];
  char lastText[32];
  *std::to_chars(firstText, firstText + sizeof firstText - 1, first).ptr = '\0';
  *std::to_chars(lastText, lastText + sizeof lastText - 1, last).ptr = '\0';
  EvalTclWords(window->interp, {axis == JOBVIEW_X ? ".xscroll" : ".yscroll", "set", firstText, lastText});
}

// Scrolls the canvas by cells along axis, as the view has moved.
void ScrollCanvas(DispWindow* window, JobAxis axis, int cells) {
  if (cells == 0) return;
  char command[64];
  std::snprintf(command, sizeof command, ".job %s scroll %d units\n", axis == JOBVIEW_X ? "xview" : "yview", cells);
  EvalTclCommand(window->interp, command);
}

// Fits the view to the canvas as the packer has sized it: its inner area,
// inside its border and highlight.
void FitJobs(DispWindow* window) {
  EvalTclCommand(window->interp, "expr {[.job cget -borderwidth] + [.job cget -highlightthickness]}");
  int inset = std::atoi(Tcl_GetStringResult(window->interp));
  Tcl_ResetResult(window->interp);
  JobView before = window->view;
  JobViewFit(&window->view, Tk_Width(window->canvas) - 2 * inset, Tk_Height(window->canvas) - 2 * inset);
  ScrollCanvas(window, JOBVIEW_X, window->view.firstColumn - before.firstColumn);
  ScrollCanvas(window, JOBVIEW_Y, window->view.firstRow - before.firstRow);
  SetScrollbar(window, JOBVIEW_X);
  SetScrollbar(window, JOBVIEW_Y);
}

}  // namespace

DispShow DispWindowShow(DispWindow* window) {
  DispShow show{};
  show.data = window;
  show.jobchanged = JobChanged;
  show.status = ShowLines;
  show.update = UpdateDisplay;
  return show;
}

DispWatch DispWindowWatch(DispWindow* window) { return DispWatch{window, Watch, Unwatch}; }

void DrawJobs(DispWindow* window) {
  Run* run = window->run;
  JobViewLayOut(&window->view, list_count(run->jobList));
  Tk_GeometryRequest(window->canvas, 494, JobFieldHeight(window->view, 14));
  if (Tk_Height(window->canvas) < JobFieldHeight(window->view, 54)) {
    Tk_GeometryRequest(window->canvas, 480, JobFieldHeight(window->view, 54));
  }
  std::vector<Job*> jobs;
  jobs.reserve(static_cast<std::size_t>(window->view.jobCount));
  for (ListNode* n = list_firstnode(run->jobList); n != nullptr; n = list_nextnode(run->jobList, n)) {
    auto* job = static_cast<Job*>(list_nodedata(n));
    job->cell = static_cast<int>(jobs.size());
    jobs.push_back(job);
  }
  // From the last cell to the first (see DrawCell).
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) DrawCell(window, *job);
  // A run opened from the menu comes after the window's first size: the
  // view is fitted now, not only at the next resize.
  FitJobs(window);
}

void FitWindowMinimum(DispWindow* window) {
  // A cell with the canvas's inset around it.
  constexpr int CELL = 24 + 14;
  int width = 0;
  int height = 0;
  for (const char* path : {".mbar", ".jobvars", ".servervars", ".xscroll"}) {
    Tk_Window part = WindowOf(window, path);
    if (!part) return;
    width = std::max(width, Tk_ReqWidth(part));
    height += Tk_ReqHeight(part);
  }
  Tk_Window yscroll = WindowOf(window, ".yscroll");
  if (!yscroll) return;
  width = std::max(width, CELL + Tk_ReqWidth(yscroll));
  height += std::max(CELL, Tk_ReqHeight(yscroll));
  window->minWidth = width;
  SetWindowMinSize(window->interp, ".", width, height);
}

void JobsConfigure(ClientData data, XEvent* event) {
  DispWindow* window = Of(data);
  if (event->type == DestroyNotify) {
    window->closed = true;
  } else if (event->type == ConfigureNotify && !window->closed && event->xconfigure.window == Tk_WindowId(window->canvas)) {
    FitJobs(window);
  }
}

int ScrollJobsCmd(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
  DispWindow* window = Of(data);
  if (window->view.jobCount == 0) return TCL_OK;
  if (argc < 4 || (std::strcmp(argv[1], "xview") != 0 && std::strcmp(argv[1], "yview") != 0) ||
      (std::strcmp(argv[2], "scroll") != 0 && std::strcmp(argv[2], "moveto") != 0)) {
    Tcl_SetResult(interp, const_cast<char*>("Usage: ScrollJobs xview|yview moveto|scroll ..."), TCL_STATIC);
    return TCL_ERROR;
  }
  JobAxis axis = argv[1][0] == 'x' ? JOBVIEW_X : JOBVIEW_Y;
  int moved = 0;
  if (std::strcmp(argv[2], "moveto") == 0) {
    // The slider dragged: the view follows it. Numbers are read with the
    // decimal point whatever the locale.
    double fraction = 0;
    if (numread_wholefloat(argv[3], &fraction) != NUMREAD_OK) {
      Tcl_SetResult(interp, const_cast<char*>("ScrollJobs needs a fraction to move to"), TCL_STATIC);
      return TCL_ERROR;
    }
    moved = JobViewMoveTo(&window->view, axis, fraction);
  } else {
    int amount = 0;
    if (Tcl_GetInt(interp, argv[3], &amount) != TCL_OK) {
      Tcl_SetResult(interp, const_cast<char*>("ScrollJobs needs a number of units or pages"), TCL_STATIC);
      return TCL_ERROR;
    }
    // A request moves by its sign, whatever its size (the wheel asks for 5
    // units): a cell, or a page (a click in the trough); 0 moves nothing.
    int direction = amount > 0 ? 1 : amount < 0 ? -1 : 0;
    bool pages = argc > 4 && std::strncmp(argv[4], "page", 4) == 0;
    moved = JobViewScroll(&window->view, axis, direction * (pages ? JobViewPage(window->view, axis) : 1));
  }
  if (moved == 0) return TCL_OK;
  SetScrollbar(window, axis);
  ScrollCanvas(window, axis, moved);
  return TCL_OK;
}
