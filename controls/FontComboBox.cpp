/*
 * Lists font families in an owner-drawn combo box. A family source gives TFontFamilyInfo records:
 * the default reads the screen's fonts from the font database, or another source can be set
 * through SetFontFamilySource. FontFamilyAccepted filters the records by Options, and FillFontList
 * stores each accepted name with its type bits in the item's object slot. DrawItem reads those
 * bits back to pick the TrueType or device mark and to decide whether to paint the name in its own
 * font. Reset refills the list while keeping the chosen name; it runs when the window is created,
 * after streaming, and when Options, Device or the installed fonts change. FUpdate counts nested
 * refills, and Change stays silent while it is above zero.
 */
#include "controls/FontComboBox.h"

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/forms/Application.h"
#include "platform/forms/Screen.h"
#include "platform/graphics/FontDatabase.h"
#include "platform/graphics/TextRender.h"

namespace {

// Set by SetFontFamilySource; while null, FillFontList falls back to DefaultFontFamilies.
TFontFamilySource GSource = nullptr;

constexpr TColor MarkKey = clOlive; // the marks' transparent colour

// A small "TT" mark and a printer-like device mark, 14 x 12 on MarkKey.
std::unique_ptr<TBitmap> MakeMark(bool TrueType) {
    auto B = std::make_unique<TBitmap>();
    B->SetSize(14, 12);
    TCanvas* C = B->Canvas();
    C->Brush()->SetColor(MarkKey);
    // The whole bitmap starts in MarkKey, so only the strokes drawn below differ from the
    // background colour.
    C->FillRect({0, 0, 14, 12});
    if (TrueType) {
        C->Brush()->SetColor(clGray);
        C->FillRect({0, 0, 7, 2});
        C->FillRect({2, 2, 4, 9});
        C->Brush()->SetColor(clBlack);
        C->FillRect({5, 3, 12, 5});
        C->FillRect({7, 5, 9, 12});
    } else {
        C->Brush()->SetColor(clBlack);
        C->FillRect({3, 1, 11, 4});
        C->FillRect({1, 4, 13, 9});
        C->Brush()->SetColor(clWhite);
        C->FillRect({3, 8, 11, 11});
    }
    return B;
}

} // namespace

void SetFontFamilySource(TFontFamilySource Source) {
    GSource = Source;
}

std::vector<TFontFamilyInfo> DefaultFontFamilies(bool Printer) {
    std::vector<TFontFamilyInfo> Result;
    // Only the screen is covered: a printer request, or no Screen object, gives an empty list,
    // which FillFontList merges as nothing.
    if (Printer || Screen == nullptr) return Result;
    TStrings* Names = Screen->Fonts();
    for (int I = 0; I < Names->Count(); ++I) {
        TFontFamilyInfo F;
        F.Name = Names->Strings(I);
        // What the font database says of the family; a name it does not know
        // (the toolkit's own) reads as a scalable Western family.
        const TFontFamilyFacts Facts = FontFamilyFacts(F.Name).value_or(TFontFamilyFacts{});
        // Symbol outranks Latin, so a family that is both is listed as SYMBOL_CHARSET:
        // foNoSymbolFonts drops it and FillFontList leaves FONT_NOT_SYMBOL off its item.
        F.CharSet = Facts.Symbol  ? SYMBOL_CHARSET
                    : Facts.Latin ? ANSI_CHARSET
                                  : DEFAULT_CHARSET;
        F.PitchAndFamily = Facts.FixedPitch ? FIXED_PITCH : VARIABLE_PITCH;
        // TrueType wins over plain scalable. A scalable non-TrueType family gets 0, which passes
        // foScalableOnly (no raster bit) but fails foTrueTypeOnly; a bitmap family gets
        // RASTER_FONTTYPE.
        F.FontType = Facts.TrueType ? TRUETYPE_FONTTYPE : Facts.Scalable ? 0 : RASTER_FONTTYPE;
        Result.push_back(std::move(F));
    }
    return Result;
}

bool FontFamilyAccepted(TFontListOptions Options, std::uint8_t CharSet, std::uint8_t PitchAndFamily,
                        int FontType) {
    // Each option can only clear Ok, so the options combine as AND. For example, foTrueTypeOnly
    // with foFixedPitchOnly accepts type 4 with pitch 1 and rejects type 4 with pitch 2.
    bool Ok = !(Options.Contains(foAnsiOnly) && CharSet != ANSI_CHARSET);
    if (Options.Contains(foTrueTypeOnly) && (FontType & TRUETYPE_FONTTYPE) == 0) Ok = false;
    if (Options.Contains(foFixedPitchOnly) && (PitchAndFamily & FIXED_PITCH) == 0) Ok = false;
    if (Options.Contains(foOEMFontsOnly) && CharSet != OEM_CHARSET_VALUE) Ok = false;
    // CharSet is a uint8_t, so >= 255 means exactly OEM_CHARSET_VALUE; with both foOEMFontsOnly
    // and foNoOEMFonts set, no family passes.
    if (Options.Contains(foNoOEMFonts) && CharSet >= OEM_CHARSET_VALUE) Ok = false;
    if (Options.Contains(foNoSymbolFonts) && CharSet == SYMBOL_CHARSET) Ok = false;
    if (Options.Contains(foScalableOnly) && (FontType & RASTER_FONTTYPE) != 0) Ok = false;
    return Ok;
}

// ---------------------------------------------------------------------------
// TOwnerDrawComboBox

TOwnerDrawComboBox::TOwnerDrawComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
    // The native style is owner-drawn with a fixed height; the style this class reports is kept
    // apart in FComboStyle, which starts as csDropDownList.
    TCustomComboBox::SetStyle(csOwnerDrawFixed);
}

void TOwnerDrawComboBox::SetStyle(TComboBoxStyle Value) {
    // Any style other than csDropDown and csSimple, owner-drawn ones included, is stored as
    // csDropDownList. A real change recreates the native widget only when one exists.
    if (Value != csDropDown && Value != csSimple) Value = csDropDownList;
    if (Value == FComboStyle) return;
    FComboStyle = Value;
    if (HandleAllocated()) RecreateNative();
}

int TOwnerDrawComboBox::GetItemHeight() {
    // Example: a font with a 13-pixel text height gives 14, while a 6-pixel font gives 9 because
    // of the floor.
    return std::max(GetTextMetric(Font()->LogFont()).Height + 1, 9);
}

void TOwnerDrawComboBox::ResetItemHeight() {
    SetItemHeight(GetItemHeight());
}

void TOwnerDrawComboBox::Dispatch(TMessage& Message) {
    TCustomComboBox::Dispatch(Message);
    // The item height follows a font change, after the base class has handled the message.
    if (Message.Msg == CM_FONTCHANGED) ResetItemHeight();
}

// ---------------------------------------------------------------------------
// TFontComboBox

TFontComboBox::TFontComboBox(TComponent* AOwner)
    : TOwnerDrawComboBox(AOwner), FTrueTypeBmp(MakeMark(true)), FDeviceBmp(MakeMark(false)) {
    FTrueTypeBmp->SetTransparent(true);
    FDeviceBmp->SetTransparent(true);
    // Sorted, so the items appear in alphabetical order whatever order the source returns them in.
    SetSorted(true);
    // The mark bitmaps already exist here, and inside this constructor the call reaches this
    // class's GetItemHeight, so the mark's height counts.
    ResetItemHeight();
}

TFontComboBox::~TFontComboBox() = default;

int TFontComboBox::GetItemHeight() {
    // The marks are 12 high, so an item is at least 11 pixels; a taller text height from the base
    // class wins.
    return std::max(TOwnerDrawComboBox::GetItemHeight(), FTrueTypeBmp->Height() - 1);
}

int TFontComboBox::ItemFontType(int Index) const {
    if (Index < 0 || Index >= Items()->Count()) return 0;
    // The object slot holds the integer type bits set by FillFontList, not an object. An index out
    // of range reads as 0, which draws no mark.
    return int(reinterpret_cast<std::intptr_t>(Items()->Objects(Index)));
}

void TFontComboBox::FillFontList() {
    // Without a window nothing is listed; NativeWidgetCreated fills the list later through Reset.
    if (!HandleAllocated()) return;
    const TFontFamilySource Source = GSource != nullptr ? GSource : DefaultFontFamilies;
    std::vector<TFontFamilyInfo> Families;
    // With fdBoth the screen's families come first and the printer's are appended after them.
    if (FDevice == fdScreen || FDevice == fdBoth) Families = Source(false);
    if (FDevice == fdPrinter || FDevice == fdBoth) {
        try {
            std::vector<TFontFamilyInfo> P = Source(true);
            Families.insert(Families.end(), P.begin(), P.end());
        } catch (const std::exception&) {
            // No printer: the screen's families stand alone.
        }
    }
    // FUpdate mutes Change while the list is rebuilt; on failure the catch below restores both the
    // update lock and the count before rethrowing.
    ++FUpdate;
    TStrings* L = Items();
    L->BeginUpdate();
    try {
        L->Clear();
        for (const TFontFamilyInfo& F : Families) {
            // A name already listed keeps its first entry, so with fdBoth the screen's type bits
            // win over the printer's.
            if (L->IndexOf(F.Name) >= 0 ||
                !FontFamilyAccepted(FOptions, F.CharSet, F.PitchAndFamily, F.FontType))
                continue;
            // Example: a TrueType family with ANSI_CHARSET stores 4 | 256 = 260, and the same
            // family with SYMBOL_CHARSET stores 4.
            const std::intptr_t Bits =
                F.FontType | (F.CharSet != SYMBOL_CHARSET ? FONT_NOT_SYMBOL : 0);
            L->AddObject(F.Name, reinterpret_cast<TObject*>(Bits));
        }
    } catch (...) {
        L->EndUpdate();
        --FUpdate;
        throw;
    }
    L->EndUpdate();
    --FUpdate;
}

std::string TFontComboBox::FontName() const {
    // While streaming, SetFontName keeps the name in FPendingName. When the text is empty, as in a
    // drop-down list that does not hold that name yet, the pending name answers.
    return Text().empty() && !FPendingName.empty() ? FPendingName : Text();
}

void TFontComboBox::Loaded() {
    // After streaming, the list is filled while keeping the name that was read.
    TOwnerDrawComboBox::Loaded();
    Reset(false);
}

void TFontComboBox::Reset(bool ClearText) {
    if (!HandleAllocated()) return;
    // The name is taken before FPendingName is cleared, so a name read from a stream survives into
    // the refilled list.
    const std::string Old = FontName();
    FPendingName.clear();
    // This count nests with FillFontList's own, so Change stays muted through both the refill and
    // the reselection.
    ++FUpdate;
    try {
        FillFontList();
        if (ClearText) {
            // Clearing first makes SetFontName(Old) match Old against the new items instead of
            // returning early on an unchanged text.
            SetItemIndex(-1);
            SetText("");
        }
        SetFontName(Old);
    } catch (...) {
        --FUpdate;
        throw;
    }
    --FUpdate;
    // Change fires once, and only if the name differs after the refill, for example when new
    // Options filter it out of a drop-down list.
    if (FontName() != Old) Change();
}

void TFontComboBox::NativeWidgetCreated() {
    TOwnerDrawComboBox::NativeWidgetCreated();
    // A new native widget gets the item height, then a freshly filled list with cleared text.
    ResetItemHeight();
    Reset(true);
}

void TFontComboBox::SetFontName(const std::string& Value) {
    // Equal names change nothing; a list rebuilt under an unchanged text
    // must still find its item, so that case is checked against the item.
    if (Value == FontName() && (ItemIndex() >= 0 || Items()->Count() == 0 || HasEdit())) return;
    // While loading, the list may not be filled yet, so the name waits in FPendingName for Loaded.
    if (ComponentState().Contains(csLoading)) {
        FPendingName = Value;
        SetText(Value);
        return;
    }
    FPendingName.clear();
    int Found = -1;
    for (int I = 0; I < Items()->Count(); ++I)
        if (SameText(Items()->Strings(I), Value)) {
            Found = I;
            break;
        }
    // An unlisted name clears the selection; only a box with an edit keeps the name as its text.
    if (Found >= 0)
        SetItemIndex(Found);
    else if (Style() == csDropDownList)
        SetItemIndex(-1);
    else {
        SetItemIndex(-1);
        SetText(Value);
    }
    // Still muted when called from Reset, since FUpdate is above zero there.
    Change();
}

void TFontComboBox::SetOptions(TFontListOptions Value) {
    if (Value == FOptions) return;
    FOptions = Value;
    Reset(false);
}

void TFontComboBox::SetTrueTypeOnly(bool Value) {
    TFontListOptions O = FOptions;
    Value ? O.Include(foTrueTypeOnly) : O.Exclude(foTrueTypeOnly);
    SetOptions(O);
}

void TFontComboBox::SetDevice(TFontDevice Value) {
    if (Value == FDevice) return;
    FDevice = Value;
    Reset(false);
}

void TFontComboBox::SetUseFonts(bool Value) {
    if (Value == FUseFonts) return;
    FUseFonts = Value;
    // Only painting depends on UseFonts, so a repaint is enough and the list is not refilled.
    Invalidate();
}

void TFontComboBox::Change() {
    if (FUpdate > 0 || ComponentState().Contains(csReading) || ComponentState().Contains(csLoading))
        return;
    // Typing a family's exact name selects it.
    if (Style() != csDropDownList) {
        // The second, exact comparison means only a name typed with the listed capitalisation
        // selects the item, whatever IndexOf's matching.
        const int I = Items()->IndexOf(Text());
        if (I >= 0 && Items()->Strings(I) == Text() && I != ItemIndex()) SetItemIndex(I);
    }
    TOwnerDrawComboBox::Change();
}

void TFontComboBox::Dispatch(TMessage& Message) {
    TOwnerDrawComboBox::Dispatch(Message);
    // WM_FONTCHANGE reports a change in the installed fonts; the list is rebuilt and the current
    // name kept.
    if (Message.Msg == WM_FONTCHANGE) Reset(false);
}

void TFontComboBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
    TCanvas* C = Canvas();
    // The canvas's current brush paints the whole item, even for an index with no item.
    C->FillRect(Rect);
    if (Index < 0 || Index >= Items()->Count()) return;
    const int Bits = ItemFontType(Index);
    // TrueType is checked first, so an item with both bits shows the TT mark; raster and plain
    // scalable items show none.
    TBitmap* Mark = (Bits & TRUETYPE_FONTTYPE) != 0 ? FTrueTypeBmp.get()
                    : (Bits & DEVICE_FONTTYPE) != 0 ? FDeviceBmp.get()
                                                    : nullptr;
    if (Mark != nullptr)
        C->Draw(Rect.Left + 2, Rect.Top + (Rect.Height() - Mark->Height()) / 2, Mark);
    // Text starts after the mark, or after a 20-pixel gap when there is none, plus 6. With a
    // 14-wide mark at Left 0 the name starts at 20; without a mark, at 26.
    const int TextLeft = Rect.Left + (Mark != nullptr ? Mark->Width() : 20) + 6;
    const std::string& Name = Items()->Strings(Index);
    // Symbol families are painted in the canvas's current font, so their names stay readable.
    if (FUseFonts && (Bits & FONT_NOT_SYMBOL) != 0) C->Font()->SetName(Name);
    // Right to left, the name stands against the item's right edge.
    const int X = UseRightToLeftAlignment() ? std::max(TextLeft, Rect.Right - C->TextWidth(Name))
                                            : TextLeft;
    const int Y = Rect.Top + (Rect.Height() - C->TextHeight(Name)) / 2;
    // Only the text itself: the fill above already painted the rest.
    const TBrushStyle Old = C->Brush()->Style();
    C->Brush()->SetStyle(bsClear);
    C->TextRect(Rect, X, Y, Name);
    C->Brush()->SetStyle(Old);
}

void RegisterFontComboClasses() {
    // The class name guards registration, so repeated calls register nothing twice.
    if (ClassPropertiesRegistered("TFontComboBox")) return;
    using B = TFontComboBox;
    TPublishedProperties<TOwnerDrawComboBox>("TOwnerDrawComboBox", "TCustomComboBox")
        .Enumeration("Style", &TOwnerDrawComboBox::Style, &TOwnerDrawComboBox::SetStyle,
                     {"csDropDown", "csSimple", "csDropDownList"})
        .Default(csDropDownList)
        .Register();
    TPublishedProperties<B>("TFontComboBox", "TOwnerDrawComboBox")
        .Enumeration("Device", &B::Device, &B::SetDevice, {"fdScreen", "fdPrinter", "fdBoth"})
        .Default(fdScreen)
        .String("FontName", &B::FontName, &B::SetFontName)
        .Set(
            "Options", [](B& C) { return C.Options().Bits(); },
            [](B& C, std::uint32_t V) {
                TFontListOptions O;
                for (unsigned I = 0; I <= unsigned(foNoSymbolFonts); ++I)
                    if ((V & (1u << I)) != 0) O.Include(TFontListOption(I));
                C.SetOptions(O);
            },
            {"foAnsiOnly", "foTrueTypeOnly", "foFixedPitchOnly", "foNoOEMFonts", "foOEMFontsOnly",
             "foScalableOnly", "foNoSymbolFonts"})
        .Default(0)
        .Boolean("UseFonts", &B::UseFonts, &B::SetUseFonts)
        .Default(0)
        .Register();
    RegisterClass<B>("TFontComboBox");
}
