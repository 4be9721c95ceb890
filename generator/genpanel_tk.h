// The Generator's parameter panel: one frame per displayed parameter with
// its entries or buttons, paged by whole parameters beside the scrollbar,
// a focus ring that pages to its target, and the status line.
//
// Names: the frame of parameter NAME is ".par.p_NAME" (Tk refuses path
// components that start with an upper-case letter, and the fixed "p_" keeps
// every legal name working). The variable of an entry or button with key K
// (NAME, NAME(from), NAME(to), NAME(step), NAME(points), or NAME(I) for
// the check button of listed value I) is "var_K"; a radio group's is
// "var_NAME"; the value text's is "label_NAME". Each name belongs to one
// parameter, so no two parameters ever share a variable.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <map>
#include <string>
#include <vector>

#include "generator/paging.h"
#include "plan/model.h"

struct ParameterView {
  PageLayout page;
  Tcl_Interp* interp = nullptr;
  Tk_Window mainWindow = nullptr;
  // A batch script runs: a value that SetParameter refuses fails the
  // command, so the script ends there.
  bool batch = false;
  // The widget the last FocusChange moved the focus to; empty at first.
  std::string focusName;
  // The room the widest and the tallest parameter frame ask for, with
  // their padding, taken when the panel is built.
  int frameWidth = 0;
  int frameHeight = 0;

  Plan* plan = nullptr;
  std::vector<Parameter*> displayed;  // in plan order
  // The displayed parameter each focusable widget belongs to.
  std::map<std::string, int> widgetOwner;
  // Each entry's path and the text last stored from it (or shown in it
  // from the plan), by its key.
  struct Entry {
    std::string path;
    std::string stored;
  };
  std::map<std::string, Entry> entries;
};

// Builds the panel of a freshly opened plan; called once.
void BuildParameterPanel(Plan* plan, Tcl_Interp* interp, ParameterView* view);

// Stores the text of the entry that has the focus, when it differs from what
// was last stored from it, as its <Return> would; so that what a save writes
// is what the window shows. TCL_OK, or in batch mode TCL_ERROR with
// SetParameter's result when the text is refused: nothing is then saved.
int CommitFocusEntry(Tcl_Interp* interp, ParameterView* view);

// The main window's structure-notify handler: a new height repacks the page.
void ParametersConfigure(ClientData view, XEvent* event);

// Tcl commands; client data: the view. In batch mode SetParameter fails
// with the result "The value \"VALUE\" of \"KEY\" is not stored" when it
// stores nothing (a refused text, a name or attribute the plan lacks).
int ScrollParametersCmd(ClientData view, Tcl_Interp* interp, int argc, const char* argv[]);
int SetParameterCmd(ClientData view, Tcl_Interp* interp, int argc, const char* argv[]);
int FocusChangeCmd(ClientData view, Tcl_Interp* interp, int argc, const char* argv[]);
int FocusScrollBarCmd(ClientData view, Tcl_Interp* interp, int argc, const char* argv[]);
