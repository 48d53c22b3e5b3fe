/*
 * Registers with the property registry, class by class, the properties that components of these
 * types publish: each property's name, its getter and setter, and for some a default value. Each
 * Default or NoDefault call qualifies the property declared just before it. TBrush and TPen are
 * registered with an empty parent name, while the control, timer and dialog classes name their
 * parent class. The classes that add nothing of their own are registered at the end, each with an
 * empty list under its parent's name. Every parent named there is registered before the classes
 * that name it.
 */
#include "platform/forms/PublishedProperties.h"

#include "platform/classes/PropertyRegistry.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Timer.h"

void RegisterFormsProperties() {
    // Pens and brushes nested in components (a painter's selection frame...).
    TPublishedProperties<TBrush>("TBrush", "")
        .Color("Color", &TBrush::Color, &TBrush::SetColor)
        .Default(clWhite)
        .Enumeration("Style", &TBrush::Style, &TBrush::SetStyle,
                     {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
                      "bsBDiagonal", "bsCross", "bsDiagCross"})
        .Default(bsSolid)
        .Register();
    // A pen defaults to black, the copy mode, the solid style and a width of 1; an enumeration
    // takes the list of its values' names.
    TPublishedProperties<TPen>("TPen", "")
        .Color("Color", &TPen::Color, &TPen::SetColor)
        .Default(clBlack)
        .Enumeration("Mode", &TPen::Mode, &TPen::SetMode,
                     {"pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy",
                      "pmMergePenNot", "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge",
                      "pmNotMerge", "pmMask", "pmNotMask", "pmXor", "pmNotXor"})
        .Default(pmCopy)
        .Enumeration("Style", &TPen::Style, &TPen::SetStyle,
                     {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear",
                      "psInsideFrame"})
        .Default(psSolid)
        .Integer("Width", &TPen::Width, &TPen::SetWidth)
        .Default(1)
        .Register();

    // Left, Top, Width and Height are marked NoDefault, so they have no default value; Enabled and
    // Visible take 1, the Boolean true, as theirs; Hint has neither.
    TPublishedProperties<TControl>("TControl", "TComponent")
        .Integer("Left", &TControl::Left, &TControl::SetLeft)
        .NoDefault()
        .Integer("Top", &TControl::Top, &TControl::SetTop)
        .NoDefault()
        .Integer("Width", &TControl::Width, &TControl::SetWidth)
        .NoDefault()
        .Integer("Height", &TControl::Height, &TControl::SetHeight)
        .NoDefault()
        .Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled)
        .Default(1)
        .String("Hint", &TControl::Hint, &TControl::SetHint)
        .Boolean("Visible", &TControl::Visible, &TControl::SetVisible)
        .Default(1)
        .Register();

    // A timer defaults to enabled with an Interval of 1000.
    TPublishedProperties<TTimer>("TTimer", "TComponent")
        .Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled)
        .Default(1)
        .Integer("Interval", &TTimer::Interval, &TTimer::SetInterval)
        .Default(1000)
        .Register();

    // Each of these properties passes one member name twice, as getter and as setter, so the two
    // are overloads of that name; only FilterIndex has a default, 1.
    TPublishedProperties<TOpenDialog>("TOpenDialog", "TComponent")
        .String("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::DefaultExt)
        .String("FileName", &TOpenDialog::FileName, &TOpenDialog::FileName)
        .String("Filter", &TOpenDialog::Filter, &TOpenDialog::Filter)
        .Integer("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::FilterIndex)
        .Default(1)
        .String("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::InitialDir)
        .String("Title", &TOpenDialog::Title, &TOpenDialog::Title)
        .Register();

    // The classes that publish nothing of their own, each under its parent.
    static const char* const Chain[][2] = {
        {"TWinControl", "TControl"},
        {"TGraphicControl", "TControl"},
        {"TCustomControl", "TWinControl"},
        {"TButtonControl", "TWinControl"},
        {"TButton", "TButtonControl"},
        {"TCustomCheckBox", "TButtonControl"},
        {"TCheckBox", "TCustomCheckBox"},
        {"TRadioButton", "TButtonControl"},
        {"TCustomEdit", "TWinControl"},
        {"TEdit", "TCustomEdit"},
        {"TCustomComboBox", "TWinControl"},
        {"TComboBox", "TCustomComboBox"},
        {"TCustomListBox", "TWinControl"},
        {"TListBox", "TCustomListBox"},
        {"TCustomGroupBox", "TCustomControl"},
        {"TGroupBox", "TCustomGroupBox"},
        {"TCustomPanel", "TCustomControl"},
        {"TPanel", "TCustomPanel"},
        {"TCustomLabel", "TGraphicControl"},
        {"TLabel", "TCustomLabel"},
        {"TImage", "TGraphicControl"},
        {"TShape", "TGraphicControl"},
        {"TBevel", "TGraphicControl"},
        {"TPaintBox", "TGraphicControl"},
        {"TToolButton", "TGraphicControl"},
        {"TToolBar", "TCustomControl"},
        {"TStatusBar", "TCustomControl"},
        {"TProgressBar", "TCustomControl"},
        {"TTrackBar", "TWinControl"},
        {"TPageControl", "TCustomControl"},
        {"TTabSheet", "TCustomControl"},
        {"TListView", "TWinControl"},
        {"TTreeView", "TWinControl"},
        {"TCustomUpDown", "TCustomControl"},
        {"TUpDown", "TCustomUpDown"},
        {"TScrollingWinControl", "TCustomControl"},
        {"TScrollBox", "TScrollingWinControl"},
        {"TSaveDialog", "TOpenDialog"},
        {"TOpenPictureDialog", "TOpenDialog"},
        {"TSavePictureDialog", "TSaveDialog"},
    };
    // Each link registers its first name with an empty list of properties of its own under the
    // second name, so TSavePictureDialog, for example, hangs under TSaveDialog, which hangs under
    // TOpenDialog.
    for (const auto& Link : Chain)
        RegisterClassProperties(Link[0], Link[1], {});
}
