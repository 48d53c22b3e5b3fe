#include "menus/SysClasses.h"
#include "menus/ThemeSupport.h"
#include "platform/forms/Application.h"
#include "platform/base/Memory.h"
#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A windowed control whose own print-client handling paints on the canvas
// it is given and leaves its drawing state changed.
bool GRaise = false;
class TCarelessControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    void DefaultHandler(TMessage& M) override {
        if (M.Msg != WM_PRINTCLIENT) return TCustomControl::DefaultHandler(M);
        auto* C = reinterpret_cast<TCanvas*>(M.WParam);
        C->Pen()->SetColor(clRed);
        C->Brush()->SetColor(clBlue);
        C->Font()->SetSize(31);
        C->MoveTo(9, 9);
        C->SetCopyMode(cmSrcInvert);
        M.Result = 5;
        if (GRaise) throw EInvalidOperation("boom");
    }
};

TWinControlMessageHandler TableHandler() {
    return FindDynamicHandler(DynamicMethodTable("TWinControl"), WM_PRINTCLIENT);
}

// The desktop style's themes: one handle per class the style draws, none
// while the toolkit's own look draws; a part drawn through the style.
TEST(ThemeSupport, ThemesOpenPerClassAndDrawThroughTheStyle) {
    InitForms();
    SetThemeActiveForTesting(false);
    EXPECT_FALSE(ThemeServices().ThemesEnabled());
    EXPECT_EQ(ThemeServices().GetTheme("TOOLTIP"), nullptr);
    SetThemeActiveForTesting(true);
    ASSERT_TRUE(ThemeServices().ThemesEnabled());
    HTHEME Tip = ThemeServices().GetTheme("tooltip");
    HTHEME Button = ThemeServices().GetTheme("BUTTON");
    ASSERT_NE(Tip, nullptr);
    ASSERT_NE(Button, nullptr);
    EXPECT_NE(Tip, Button);
    EXPECT_EQ(ThemeServices().GetTheme("TOOLTIP"), Tip);
    EXPECT_EQ(ThemeClassName(Tip), "TOOLTIP");
    EXPECT_EQ(ThemeServices().GetTheme("NOSUCHCLASS"), nullptr);
    HTHEME Listed = OpenThemeData("NOSUCHCLASS; Scrollbar");
    EXPECT_EQ(ThemeClassName(Listed), "SCROLLBAR");
    CloseThemeData(Listed);

    TSize Size;
    ASSERT_TRUE(GetThemePartSize(Tip, TTP_CLOSE, TTCS_NORMAL, Size));
    EXPECT_GT(Size.cx, 0);
    EXPECT_GT(Size.cy, 0);
    EXPECT_FALSE(GetThemePartSize(Tip, TTP_BALLOONSTEM, 1, Size)); // the style has none
    TBitmap Bitmap(Size.cx + 4, Size.cy + 4);
    TCanvas* C = Bitmap.Canvas();
    C->Brush()->SetColor(clWhite);
    C->FillRect({0, 0, Bitmap.Width(), Bitmap.Height()});
    ASSERT_TRUE(DrawThemeBackground(Tip, C, TTP_CLOSE, TTCS_HOT, {2, 2, 2 + Size.cx, 2 + Size.cy}));
    int Drawn = 0;
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        for (int X = 0; X < Bitmap.Width(); ++X)
            if (C->Pixels(X, Y) != clWhite) {
                ++Drawn;
                EXPECT_TRUE(X >= 2 && Y >= 2 && X < 2 + Size.cx && Y < 2 + Size.cy);
            }
    EXPECT_GT(Drawn, 4);
    SetThemeActiveForTesting(std::nullopt);
}

// The fix finds the windowed controls' handler through the class's
// dynamic-method table and swaps it in the table's read-only page.
TEST(ThemeSupport, PrintClientLeavesTheCallersCanvasAsItWasWhilePatched) {
    InitForms();
    const int Count = GetDynamicMethodCount("TWinControl");
    ASSERT_GE(Count, 1);
    EXPECT_EQ(GetDynamicMethodCount("TForm"), 0);
    EXPECT_EQ(GetDynamicAddressList("TForm"), nullptr);
    const std::uint16_t* Indexes = GetDynamicIndexList("TWinControl");
    EXPECT_EQ(Indexes[0], WM_PRINTCLIENT);
    // The addresses follow the message numbers.
    EXPECT_EQ(static_cast<const void*>(Indexes + Count), GetDynamicAddressList("TWinControl"));
    const TWinControlMessageHandler Original = TableHandler();
    TWinControlMessageHandler First = nullptr;
    std::memcpy(&First, GetDynamicAddressList("TWinControl"), sizeof First);
    EXPECT_EQ(First, Original);

    TCarelessControl Control(nullptr);
    TBitmap Bitmap(4, 4);
    TCanvas* C = Bitmap.Canvas();
    C->Pen()->SetColor(clLime);
    C->Brush()->SetColor(clYellow);
    C->Font()->SetSize(8);
    C->MoveTo(1, 2);
    auto Unchanged = [&] {
        return C->Pen()->Color() == clLime && C->Brush()->Color() == clYellow &&
               C->Font()->Size() == 8 && C->PenPos() == TPoint{1, 2} && C->CopyMode() == cmSrcCopy;
    };

    PatchPrintClientHandler();
    PatchPrintClientHandler();
    RestorePrintClientHandler(); // only the last removal counts
    ASSERT_TRUE(PrintClientHandlerPatched());
    EXPECT_NE(TableHandler(), Original);
    EXPECT_EQ(PerformPrintClient(&Control, C, 0), 5);
    EXPECT_TRUE(Unchanged());
    GRaise = true;
    EXPECT_THROW(PerformPrintClient(&Control, C, 0), EInvalidOperation);
    EXPECT_TRUE(Unchanged());

    RestorePrintClientHandler();
    ASSERT_FALSE(PrintClientHandlerPatched());
    GRaise = false;
    EXPECT_EQ(TableHandler(), Original); // the previous handler is back
    PerformPrintClient(&Control, C, 0);
    EXPECT_FALSE(Unchanged());
    TPageAccess Access = TPageAccess::ReadWrite;
    ASSERT_TRUE(GetPageAccess(DynamicMethodTable("TWinControl"), Access));
    EXPECT_EQ(Access, TPageAccess::ReadOnly); // and the page is read-only again
}

} // namespace
