#pragma once
// The desktop's visual themes, opened per window class and drawn by the
// desktop's own style.
//
// Themes are active while the toolkit draws with a style the desktop
// provides (DesktopStyleThemed); with the toolkit's built-in looks they are
// not, and OpenThemeData gives nothing. A theme is open for the classes the
// style can draw: "TOOLTIP", "BUTTON", "SCROLLBAR" and "GLOBALS" (matched
// without regard to case; a list separated by ";" opens the first one
// known). Parts and states are numbered as the window classes number them:
//   TOOLTIP: 1 standard, 3 balloon, 4 balloon title, 5 close (states 1
//            normal, 2 hot, 3 pressed), 6 balloon stem;
//   BUTTON: 1 push button (states 1 normal, 2 hot, 3 pressed, 4 disabled),
//           2 radio button, 3 check box;
//   SCROLLBAR: 1 arrow button, 2 horizontal thumb, 3 vertical thumb.
// A part the style has no picture for reports False and draws nothing.
#include <optional>
#include <string>

#include "platform/graphics/Canvas.h"

struct TThemeData;
using HTHEME = TThemeData*;

constexpr int TTP_STANDARD = 1;
constexpr int TTP_BALLOON = 3;
constexpr int TTP_BALLOONTITLE = 4;
constexpr int TTP_CLOSE = 5;
constexpr int TTP_BALLOONSTEM = 6;
constexpr int TTCS_NORMAL = 1;
constexpr int TTCS_HOT = 2;
constexpr int TTCS_PRESSED = 3;

// Whether the desktop's style draws its own theme.
bool IsThemeActive();
// A new handle on the theme of the first class of ClassList the style
// knows; null while themes are not active or for unknown classes.
HTHEME OpenThemeData(const std::string& ClassList);
void CloseThemeData(HTHEME Theme);
// The class a handle was opened for ("TOOLTIP"...); empty for null.
std::string ThemeClassName(HTHEME Theme);
// The size the style draws a part in.
bool GetThemePartSize(HTHEME Theme, int Part, int State, TSize& Size);
// Draws a part over Rect of Canvas (the canvas's pixels show through where
// the part is transparent).
bool DrawThemeBackground(HTHEME Theme, TCanvas* Canvas, int Part, int State, const TRect& Rect);

// Tests: answers IsThemeActive with Active instead of the style (nullopt
// asks the style again).
void SetThemeActiveForTesting(std::optional<bool> Active);
