// The paging of the Generator's panel, apart from the display: the panel
// shows whole parameters, a page being the run of consecutive displayed
// parameters from pageFirst whose frames fill pageHeight (the one that
// reaches it included, partly visible). Scrolling, resizing and Tab
// traversal move pageFirst; the window then packs the page's frames.
#pragma once

#include <vector>

struct PageLayout {
  int pageFirst = 0;    // index of the first parameter on the page
  int pageLast = 0;     // index of the last one packed, or paramCount when
                        // the page reached the end without filling the height
  int paramCount = 0;   // displayed parameters; 0 until the panel is built
  int pageHeight = 0;   // pixels for the page: the main window's height less 80
  int pageOffset = 0;   // height of the parameters before pageFirst
  int panelHeight = 0;  // height of all displayed parameters
  std::vector<int> frameHeights;  // each displayed parameter's frame height
};

// The main window's height less this gives the page height.
constexpr int PAGE_MARGIN = 80;

// Takes the displayed parameters' frame heights: paramCount, panelHeight,
// and pageFirst and pageOffset back at 0.
void PageSetFrames(PageLayout* layout, std::vector<int> heights);

// Lays the page out from pageFirst: sets pageOffset and pageLast, and gives
// the index after the last parameter to pack (at least pageFirst + 1 when
// there is any parameter).
int PageLayOut(PageLayout* layout);

// The index after the last parameter the page packed (the ones to unpack
// when it goes).
int PagePackedEnd(const PageLayout& layout);

// Where the scrollbar's words ("yview", then "scroll N units|pages" or
// "moveto F") move the page: the new pageFirst, pageFirst itself when they
// do not move it. A scroll moves in the direction of N's sign, whatever N:
// by one parameter for units; for pages, forward to the parameter after
// the page (or its last when that one is shown only in part), back by the
// parameters that fit the height, and not past a page that reaches the
// end. N of 0 or no number moves nothing. "moveto" goes to the parameter at
// the fraction F of their count, but not past the first of the last page,
// so that the end of the panel shows a full page. argv[0] is the command
// name.
int PageScrollTarget(const PageLayout& layout, int argc, const char* const argv[]);

// Takes a new main-window height; true when the page height changed.
bool PageResize(PageLayout* layout, int windowHeight);

// Where Tab and Shift-Tab page to reach a widget of the parameter at target
// that is not fully shown: Tab moves on by one parameter (back to the first
// from the last widget of the last parameter), Shift-Tab back by one (round
// to the last from the first); then further, so that target is on the page.
int PageTabTarget(const PageLayout& layout, bool fromLastOfLast, int target);
int PageShiftTabTarget(const PageLayout& layout, int target);

// The scrollbar's two fractions: the page's top and bottom within the panel
// (the second at most 1). Only when panelHeight > 0.
double PageTopFraction(const PageLayout& layout);
double PageBottomFraction(const PageLayout& layout);
