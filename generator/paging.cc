#include "generator/paging.h"

#include <cstring>
#include <utility>

#include "common/numread.h"

namespace {

// The index after the last parameter of a page starting at first.
int PageEndFrom(const PageLayout& layout, int first) {
  int sum = 0;
  for (int i = first; i < layout.paramCount; ++i) {
    sum += layout.frameHeights[i];
    if (sum >= layout.pageHeight) return i + 1;
  }
  return layout.paramCount;
}

// The first parameter of the next page: the one after the page, or the
// page's last when it is shown only in part (and is not the page's only
// one); the page stays when it reaches the end.
int NextPage(const PageLayout& layout) {
  if (layout.pageLast >= layout.paramCount) return layout.pageFirst;
  int sum = 0;
  for (int i = layout.pageFirst; i <= layout.pageLast; ++i) sum += layout.frameHeights[i];
  int first = sum > layout.pageHeight && layout.pageLast > layout.pageFirst ? layout.pageLast : layout.pageLast + 1;
  return first < layout.paramCount ? first : layout.paramCount - 1;
}

// The first parameter of the previous page: the parameters before the
// first that fit the height together, at least one.
int PreviousPage(const PageLayout& layout) {
  int first = layout.pageFirst;
  int sum = 0;
  while (first > 0 && sum + layout.frameHeights[first - 1] <= layout.pageHeight) sum += layout.frameHeights[--first];
  return first == layout.pageFirst && first > 0 ? first - 1 : first;
}

// The first parameter of the last page: the earliest from which the
// parameters up to the last fit the height together; the last one alone
// when it is taller.
int LastPage(const PageLayout& layout) {
  int first = layout.paramCount - 1;
  int sum = layout.frameHeights[first];
  while (first > 0 && sum + layout.frameHeights[first - 1] <= layout.pageHeight) sum += layout.frameHeights[--first];
  return first;
}

// Moves first so that the parameter at target lies on its page.
int Reach(const PageLayout& layout, int first, int target) {
  if (target < 0 || target >= layout.paramCount) return first;
  if (target < first) return target;
  while (first < target && PageEndFrom(layout, first) <= target) ++first;
  return first;
}

}  // namespace

void PageSetFrames(PageLayout* layout, std::vector<int> heights) {
  layout->frameHeights = std::move(heights);
  layout->paramCount = static_cast<int>(layout->frameHeights.size());
  layout->panelHeight = 0;
  for (int height : layout->frameHeights) layout->panelHeight += height;
  layout->pageFirst = 0;
  layout->pageOffset = 0;
}

int PageLayOut(PageLayout* layout) {
  layout->pageOffset = 0;
  for (int i = 0; i < layout->pageFirst && i < layout->paramCount; ++i) layout->pageOffset += layout->frameHeights[i];
  int end = PageEndFrom(*layout, layout->pageFirst);
  // pageLast names the parameter that filled the height, or the count when
  // none did.
  int sum = 0;
  for (int i = layout->pageFirst; i < end; ++i) sum += layout->frameHeights[i];
  layout->pageLast = sum >= layout->pageHeight ? end - 1 : layout->paramCount;
  return end;
}

int PagePackedEnd(const PageLayout& layout) {
  return layout.pageLast < layout.paramCount ? layout.pageLast + 1 : layout.paramCount;
}

int PageScrollTarget(const PageLayout& layout, int argc, const char* const argv[]) {
  int first = layout.pageFirst;
  if (argc < 4 || layout.paramCount <= 0) return first;
  if (strcmp(argv[2], "scroll") == 0) {
    // A request moves by the amount's sign, whatever its size (the wheel
    // asks for 5 units at a time): units by one parameter, pages by a page.
    double amount = 0;
    if (numread_wholefloat(argv[3], &amount) != NUMREAD_OK) return first;
    bool pages = argc > 4 && strncmp(argv[4], "page", 4) == 0;
    if (pages && amount != 0) {
      first = amount > 0 ? NextPage(layout) : PreviousPage(layout);
    } else if (amount > 0 && first < layout.paramCount - 1) {
      ++first;
    } else if (amount < 0 && first > 0) {
      --first;
    }
  } else if (strcmp(argv[2], "moveto") == 0) {
    double fraction;
    // A fraction that is no number moves nothing.
    if (numread_float(argv[3], &fraction) != NUMREAD_OK) return first;
    double position = fraction * layout.paramCount;
    int last = LastPage(layout);
    if (position < 0) position = 0;
    if (position > last) position = last;
    first = static_cast<int>(position);
  }
  return first;
}

bool PageResize(PageLayout* layout, int windowHeight) {
  int height = windowHeight - PAGE_MARGIN;
  if (height == layout->pageHeight) return false;
  layout->pageHeight = height;
  return true;
}

int PageTabTarget(const PageLayout& layout, bool fromLastOfLast, int target) {
  int first = layout.pageFirst + 1;
  if (fromLastOfLast) first = 0;
  else if (first > layout.paramCount - 1) first = layout.paramCount - 1;
  return Reach(layout, first, target);
}

int PageShiftTabTarget(const PageLayout& layout, int target) {
  int first = layout.pageFirst - 1;
  if (first < 0) first = layout.paramCount - 1;
  return Reach(layout, first, target);
}

double PageTopFraction(const PageLayout& layout) {
  return static_cast<double>(layout.pageOffset) / layout.panelHeight;
}

double PageBottomFraction(const PageLayout& layout) {
  double bottom = static_cast<double>(layout.pageOffset + layout.pageHeight) / layout.panelHeight;
  return bottom > 1.0 ? 1.0 : bottom;
}
