#pragma once
// The theme services of the control library, and the guard that keeps a
// control's WM_PRINTCLIENT handling from changing the caller's canvas.
//
// The theme services answer from the desktop's style (platform/forms/
// Themes.h): themes are enabled while the desktop's own style draws, and
// GetTheme opens the theme of a window class once ("TOOLTIP", "BUTTON"...;
// null for a class the style does not draw, or while themes are off). The
// handles stay open for the rest of the program.
//
// WM_PRINTCLIENT asks a windowed control to paint its client area on the
// canvas passed in WParam (a TCanvas*). The windowed controls' handler may
// leave that canvas with another pen, brush, font, pen position or copy
// mode; while the fix is installed (PatchPrintClientHandler ..
// RestorePrintClientHandler, counted so that nested start-up and shut-down
// pairs work) the handler's slot in TWinControl's message table, found
// through the dynamic-method readers (menus/SysClasses.h), holds a handler
// that wraps the previous one in a save and restore of all of them, also
// when it raises.
#include <map>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Themes.h"
#include "platform/graphics/Canvas.h"

class TThemeServices {
public:
    bool ThemesEnabled() const;
    bool ThemesAvailable() const { return ThemesEnabled(); }
    // The open theme of a window class; null when themes are off or the
    // class has none. The same class gives the same handle.
    HTHEME GetTheme(const std::string& ClassName);

private:
    std::map<std::string, HTHEME> FThemes;
};

// The one theme-services object.
TThemeServices& ThemeServices();

// Start-up and shut-down steps; only the first install and the last removal
// act. Nothing happens when the class has no WM_PRINTCLIENT entry or its
// page cannot be made writable.
void PatchPrintClientHandler();
void RestorePrintClientHandler();
bool PrintClientHandlerPatched();

// Sends WM_PRINTCLIENT (Flags in LParam) to Control with Canvas as its
// device context; returns the message result.
LRESULT PerformPrintClient(TWinControl* Control, TCanvas* Canvas, LPARAM Flags);

// A copy of the drawing state of a canvas, put back by Restore.
class TCanvasState {
public:
    explicit TCanvasState(TCanvas* Canvas);
    void Restore();

private:
    TCanvas* FCanvas;
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    TPoint FPenPos;
    TCopyMode FCopyMode;
};
