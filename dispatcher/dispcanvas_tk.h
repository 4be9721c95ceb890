// The Dispatcher window's side of the core's seams: the job canvas with one
// image per job, the two status lines, the display update of the dispatch
// step, and the channels watched through Tcl's notifier. Used by the
// window's commands (dispwindow_tk.cc).
#pragma once

#include <tcl.h>
#include <tk.h>

#include <chrono>
#include <string>
#include <unordered_map>

#include "dispatcher/frontend.h"
#include "dispatcher/jobview.h"
#include "dispatcher/run.h"

// The window of the process, with its run once one is loaded.
struct DispWindow {
  Tcl_Interp* interp = nullptr;
  Run* run = nullptr;
  JobView view{};
  Tk_Window mainWindow = nullptr;
  Tk_Window canvas = nullptr;
  bool closed = false;  // the main window is gone: nothing is drawn any more

  // When the dispatch step last ran the idle callbacks (the redraw).
  std::chrono::steady_clock::time_point lastRedraw{};

  // The status lines last set.
  std::string jobLine;
  std::string nodeLine;
  // The main window's minimum width once a run is shown, 0 before.
  int minWidth = 0;

  struct Handler {
    DispReadable proc;
    void* client;
  };
  std::unordered_map<int, Handler> handlers;  // by descriptor; elements never move
};

// The show and watch seams of the window, for the run.
DispShow DispWindowShow(DispWindow* window);
DispWatch DispWindowWatch(DispWindow* window);

// Lays the field out for the window's run, asks for the canvas's size,
// draws one image per job in job order (numbering the cells) and fits the
// view to the canvas (again once the packer has sized it).
void DrawJobs(DispWindow* window);

// Gives the main window of a run its minimum size: the menu bar, both
// status lines and the scrollbars whole, and a cell of the field. A status
// line that grows wider later widens it.
void FitWindowMinimum(DispWindow* window);

// The structure handler of the main window and of the canvas: a new size
// of the canvas fits the view to it and sets the scrollbars; the main
// window's destruction stops all drawing.
void JobsConfigure(ClientData window, XEvent* event);

// ScrollJobs xview|yview scroll N units|pages, or moveto F: the command of
// the scrollbars, the wheel and the keys. A "scroll" moves by the sign of N
// (a cell, or a page of the cells shown whole); "moveto" starts the view at
// F of the field (the slider dragged); always within the field.
int ScrollJobsCmd(ClientData window, Tcl_Interp* interp, int argc, const char* argv[]);
