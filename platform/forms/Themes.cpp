/*
 * Lets callers open a desktop theme by window-class name and draw its parts with the application's
 * Qt style. OpenThemeData reads a ";"-separated class list and returns a heap TThemeData. The
 * caller owns that handle and must release it with CloseThemeData. PartPainter links each class
 * and part number to a style primitive, and both GetThemePartSize and DrawThemeBackground refuse
 * any part it has no painter for. Drawing copies the target canvas area into a QImage, paints the
 * primitive over it and writes every pixel back.
 */
#include "platform/forms/Themes.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/base/Text.h"
#include "platform/forms/DesktopServices.h"
#include "platform/graphics/QtSupport.h"

enum TThemeClass { tcTooltip, tcButton, tcScrollbar, tcGlobals };

// The object an HTHEME points at; Name holds the spelling from the Known table, not the caller's
// spelling.
struct TThemeData {
    TThemeClass Class;
    std::string Name;
};

namespace {

// When set, this value answers IsThemeActive in place of DesktopStyleThemed.
std::optional<bool> GActiveOverride;

// Null when the core application instance is not a QApplication, so callers must check it before
// drawing or measuring.
QStyle* Style() {
    EnsureGuiApplication();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style()
                                                                     : nullptr;
}

// State numbers 2 (hot), 3 (pressed) and 4 (disabled) change the flags; any other value, 1
// included, gives plain Enabled. For example, 3 gives Enabled, MouseOver and Sunken.
QStyle::State StateFlags(int State) {
    QStyle::State S = QStyle::State_Enabled;
    if (State == 2) S |= QStyle::State_MouseOver | QStyle::State_Raised;
    if (State == 3) S |= QStyle::State_MouseOver | QStyle::State_Sunken;
    if (State == 4) S &= ~QStyle::State_Enabled;
    return S;
}

// Draws one primitive of the style into a picture of the part's size.
using TPainterFn = void (*)(QStyle*, int State, const QRect&, QPainter&);

// The lambdas capture nothing, so they convert to plain function pointers; a null result means the
// style has no picture for this part, for example the balloon title and stem parts or any GLOBALS
// part.
TPainterFn PartPainter(const TThemeData& T, int Part) {
    switch (T.Class) {
    case tcTooltip:
        if (Part == TTP_CLOSE)
            return [](QStyle* S, int State, const QRect& R, QPainter& P) {
                QStyleOption O;
                O.rect = R;
                O.state = StateFlags(State);
                O.palette = QApplication::palette();
                S->drawPrimitive(QStyle::PE_IndicatorTabClose, &O, &P);
            };
        // Standard and balloon tips draw the same panel with the tooltip palette and ignore State.
        if (Part == TTP_STANDARD || Part == TTP_BALLOON)
            return [](QStyle* S, int, const QRect& R, QPainter& P) {
                QStyleOptionFrame O;
                O.rect = R;
                O.state = QStyle::State_Enabled;
                O.palette = QApplication::palette("QToolTip");
                S->drawPrimitive(QStyle::PE_PanelTipLabel, &O, &P);
            };
        return nullptr;
    case tcButton:
        if (Part == 1)
            return [](QStyle* S, int State, const QRect& R, QPainter& P) {
                QStyleOptionButton O;
                O.rect = R;
                // Only the pressed state (3) draws the button as on.
                O.state = StateFlags(State) | (State == 3 ? QStyle::State_On : QStyle::State_Off);
                O.palette = QApplication::palette();
                S->drawPrimitive(QStyle::PE_PanelButtonCommand, &O, &P);
            };
        // Radio buttons and check boxes are always drawn unchecked, whatever State is.
        if (Part == 2 || Part == 3) {
            if (Part == 2)
                return [](QStyle* S, int State, const QRect& R, QPainter& P) {
                    QStyleOptionButton O;
                    O.rect = R;
                    O.state = StateFlags(State) | QStyle::State_Off;
                    O.palette = QApplication::palette();
                    S->drawPrimitive(QStyle::PE_IndicatorRadioButton, &O, &P);
                };
            return [](QStyle* S, int State, const QRect& R, QPainter& P) {
                QStyleOptionButton O;
                O.rect = R;
                O.state = StateFlags(State) | QStyle::State_Off;
                O.palette = QApplication::palette();
                S->drawPrimitive(QStyle::PE_IndicatorCheckBox, &O, &P);
            };
        }
        return nullptr;
    case tcScrollbar:
        // All three scroll bar parts are drawn as the same raised bevel panel.
        if (Part >= 1 && Part <= 3)
            return [](QStyle* S, int State, const QRect& R, QPainter& P) {
                QStyleOption O;
                O.rect = R;
                O.state = StateFlags(State) | QStyle::State_Raised;
                O.palette = QApplication::palette();
                S->drawPrimitive(QStyle::PE_PanelButtonBevel, &O, &P);
            };
        return nullptr;
    case tcGlobals:
        return nullptr;
    }
    return nullptr;
}

} // namespace

bool IsThemeActive() {
    return GActiveOverride ? *GActiveOverride : DesktopStyleThemed();
}

void SetThemeActiveForTesting(std::optional<bool> Active) {
    GActiveOverride = Active;
}

// The loop runs while Start is at most the size, so the last piece is tested even when it is
// empty. For "foo; button", "foo" matches nothing, then the trimmed "button" is compared with the
// table names using SameText. An empty list tests one empty name and returns null.
HTHEME OpenThemeData(const std::string& ClassList) {
    if (!IsThemeActive()) return nullptr;
    static const struct {
        const char* Name;
        TThemeClass Class;
    } Known[] = {{"TOOLTIP", tcTooltip},
                 {"BUTTON", tcButton},
                 {"SCROLLBAR", tcScrollbar},
                 {"GLOBALS", tcGlobals}};
    std::size_t Start = 0;
    while (Start <= ClassList.size()) {
        std::size_t End = ClassList.find(';', Start);
        if (End == std::string::npos) End = ClassList.size();
        const std::string Name = Trim(ClassList.substr(Start, End - Start));
        for (const auto& K : Known)
            if (SameText(Name, K.Name)) return new TThemeData{K.Class, K.Name};
        Start = End + 1;
    }
    return nullptr;
}

// Deleting null does nothing, so a failed OpenThemeData result may be passed here.
void CloseThemeData(HTHEME Theme) {
    delete Theme;
}

std::string ThemeClassName(HTHEME Theme) {
    return Theme != nullptr ? Theme->Name : std::string();
}

// State is not used, and Size is left untouched whenever the result is false.
bool GetThemePartSize(HTHEME Theme, int Part, int State, TSize& Size) {
    QStyle* S = Style();
    if (Theme == nullptr || S == nullptr || PartPainter(*Theme, Part) == nullptr) return false;
    switch (Theme->Class) {
    case tcTooltip:
        // Tooltip panels have a painter but no fixed size; only the close button reports one.
        if (Part != TTP_CLOSE) return false;
        Size = {S->pixelMetric(QStyle::PM_TabCloseIndicatorWidth),
                S->pixelMetric(QStyle::PM_TabCloseIndicatorHeight)};
        return true;
    case tcButton:
        if (Part == 2)
            Size = {S->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth),
                    S->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight)};
        else if (Part == 3)
            Size = {S->pixelMetric(QStyle::PM_IndicatorWidth),
                    S->pixelMetric(QStyle::PM_IndicatorHeight)};
        else
            return false;
        return true;
    // Every scroll bar part reports a square whose side is the style's scroll bar extent.
    case tcScrollbar: {
        const int E = S->pixelMetric(QStyle::PM_ScrollBarExtent);
        Size = {E, E};
        return true;
    }
    default:
        return false;
    }
}

bool DrawThemeBackground(HTHEME Theme, TCanvas* Canvas, int Part, int State, const TRect& Rect) {
    QStyle* S = Style();
    if (Theme == nullptr || S == nullptr || Canvas == nullptr) return false;
    const TPainterFn Paint = PartPainter(*Theme, Part);
    if (Paint == nullptr) return false;
    const int W = Rect.Width(), H = Rect.Height();
    // The product is taken in 64 bits so that it cannot overflow; the limit is 1<<22 = 4,194,304
    // pixels, so 2048x2048 passes and 2049x2048 is refused. A rect with Right below Left gives W
    // <= 0 and is refused.
    if (W <= 0 || H <= 0 || std::int64_t(W) * H > (std::int64_t(1) << 22)) return false;
    // The part is drawn over what the canvas holds, then written back.
    QImage Image(W, H, QImage::Format_RGB32);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const std::uint32_t C = std::uint32_t(ColorToRGB(Canvas->Pixels(Rect.Left + X, Rect.Top + Y)));
            // The canvas colour keeps red in the low byte and blue in bits 16 to 23; the RGB32
            // image has no alpha, so the style paints over an opaque copy of the background.
            Image.setPixel(X, Y, qRgb(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF)));
        }
    {
        // The painter is destroyed at the end of this block, which finishes painting before the
        // pixels are read back.
        QPainter P(&Image);
        Paint(S, State, QRect(0, 0, W, H), P);
    }
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const QRgb C = Image.pixel(X, Y);
            Canvas->SetPixels(Rect.Left + X, Rect.Top + Y, RGB(qRed(C), qGreen(C), qBlue(C)));
        }
    return true;
}
