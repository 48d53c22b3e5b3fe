/*
 * Tests the examples dialog and the functions behind it. These cover how preview and document
 * paths are built from format, composition and example numbers, and how the dialog's lists and
 * animated preview follow the user's picks. They also cover how NewBannerFromExample loads a
 * banner but resets its animation, how missing or damaged files are handled, and how Execute waits
 * for OK and the save question. The fixture gives each test a fresh temporary folder, and small
 * helpers write a two-frame GIF and serialised banner bytes into it. The final two tests sweep
 * every shipped example: once through the running program's start-page link, and once comparing
 * each shipped preview byte for byte with a fresh GIF export of the banner it starts.
 */
#include "editor/UExamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "banner/AnimationBuilder.h"
#include "banner/BannerDocument.h"
#include "banner/BannerRenderer.h"
#include "banner/BannerTestSupport.h"
#include "banner/DocumentCommands.h"
#include "banner/DocumentFile.h"
#include "banner/TemplateArt.h"
#include "banner/Templates.h"
#include "controls/SpinEdit.h"
#include "editor/GifImageTarget.h"
#include "editor/Program.h"
#include "editor/UMain.h"
#include "editor/UTexform.h"
#include "gif/GifImage.h"
#include "gif/GifPainter.h"
#include "platform/base/Exception.h"
#include "platform/classes/Stream.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Screen.h"
#include "platform/forms/StdCtrls.h"
#include "platform/system/Thread.h"
#include "raster/RasterImage.h"
#include "support/FormsTest.h"

namespace fs = std::filesystem;

namespace {

// Fixture giving each test its own examples folder, so tests never read one another's files.
class Examples : public TFormsTest {
protected:
    void SetUp() override {
        TFormsTest::SetUp();
        // The folder name includes the current test's name, and remove_all clears anything left by
        // an earlier run before the tree is rebuilt.
        Folder = fs::temp_directory_path() /
                 ("qm_examples_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(Folder);
        // The GR subfolder must exist because large-rectangle files (format row 2) are looked up
        // under "GR/", as the path table test shows.
        fs::create_directories(Folder / "GR");
    }
    void TearDown() override {
        TFormsTest::TearDown();
        fs::remove_all(Folder);
    }
    // Returns the folder with a trailing slash because the path builders append file names
    // directly, e.g. "/x/" plus "E1-10.gif".
    std::string Dir() const { return Folder.string() + "/"; }

    fs::path Folder;
};

// A two-frame 2x1 GIF: red, then green, each shown for a long time.
std::unique_ptr<TGIFImage> TwoFrames() {
    // Each frame is appended before it is set up; the GIF owns it and F is only a borrowed pointer
    // for configuring it.
    auto Gif = TGIFImage::CreateEmpty();
    Gif->Header().SetWidth(2);
    Gif->Header().SetHeight(1);
    for (TColor Colour : {TColor(clRed), TColor(clLime)}) {
        auto Frame = std::make_unique<TGIFSubImage>(Gif.get());
        TGIFSubImage* F = Frame.get();
        Gif->AppendFrame(std::move(Frame));
        F->SetBounds(0, 0, 2, 1);
        // Index 0 of each frame's colour map is the frame colour, so setting both pixels to 0
        // paints the whole 2x1 frame red, then green.
        F->ColorMap().Add(Colour);
        F->ColorMap().Add(clBlack);
        F->Data()[0] = 0;
        F->Data()[1] = 0;
        // The graphic control extension is appended first so GraphicControlExtension() has one to
        // return; a delay of 100 is one second in GIF hundredths.
        F->Extensions().AppendItem(TGIFGraphicControlExtension::CreateForFrame(F));
        F->GraphicControlExtension()->SetDelay(100);
    }
    return Gif;
}

void WritePreview(const std::string& FileName) {
    TwoFrames()->SaveToFile(FileName);
}

// Polls at most 400 rounds, each calling CheckSynchronize(5) to run queued synchronised work. It
// tests Done once more at the end so a condition met on the last round still counts.
template <class F> bool PumpUntil(F Done) {
    for (int i = 0; i < 400 && !Done(); ++i)
        CheckSynchronize(5);
    return Done();
}

// Serialises a banner whose fields all differ from the defaults, so later tests can tell which
// fields an example keeps and which are reset. Model index 0 gives the one-text composition; any
// other kind uses index 2.
std::string ExampleBytes(TCompositionKind Composition) {
    TBannerDocument D;
    TNewBannerOptions O;
    O.ModelIndex = Composition == ckOneText ? 0 : 2;
    D.NewBanner(O);
    // A caption with a carriage return inside, later checked to survive the round trip unchanged.
    D.tlv[0].Caption = "Soldes\rPromo";
    D.Cl = 0x00123456;
    D.BackgroundKind = bgGradient;
    D.forever = false;
    D.loops = 4;
    D.Slider = 3;
    D.TextPositions = {5, 6, 7, 8, 9, 10};
    D.Value3Position = {11, 12};
    D.AutoPositions = {0, 0, 0, 0};
    D.FirstTextEffect = 2;
    return BannerDocumentBytes(D);
}

void WriteBytes(const std::string& FileName, const std::string& Bytes) {
    // Binary mode keeps every byte as written, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(FileName, std::ios::binary) << Bytes;
}

} // namespace

// Format row 0 keeps files at the folder root with no prefix; rows 1 to 3 use DB, GR and LB
// subfolders, and row 4 yields an empty path. Composition row 0 maps to composition 1 and row 1 to
// composition 3.
TEST(ExamplePaths, FollowTheFormatTable) {
    EXPECT_EQ(ExamplePreviewPath("/x/", 0, 1, 10), "/x/E1-10.gif");
    EXPECT_EQ(ExampleDocumentPath("/x/", 0, 3, 2), "/x/E3-2.qmkf");
    EXPECT_EQ(ExamplePreviewPath("/x/", 1, 3, 1), "/x/DB/DB-E3-1.gif");
    EXPECT_EQ(ExampleDocumentPath("/x/", 2, 1, 2), "/x/GR/GR-E1-2.qmkf");
    EXPECT_EQ(ExamplePreviewPath("/x/", 3, 1, 1), "/x/LB/LB-E1-1.gif");
    EXPECT_EQ(ExamplePreviewPath("/x/", 4, 1, 1), "");
    EXPECT_EQ(ExampleComposition(0), 1);
    EXPECT_EQ(ExampleComposition(1), 3);
    EXPECT_EQ(ExampleCount(0), 10);
    EXPECT_EQ(ExampleCount(3), 2);
}

// With no example files present, creation must still fill every list and show an empty preview
// without any message.
TEST_F(Examples, CreationListsTheStandardExamples) {
    TScriptedDialogService Dialogs;
    TDialogServiceScope Scope(&Dialogs);
    TExamplesform* F = nullptr;
    Application->CreateForm(F);
    EXPECT_EQ(F->Caption(), "Créer à partir d'un exemple");
    EXPECT_EQ(F->Bnedit->Text(), "sans_nom");
    ASSERT_EQ(F->Models->Items()->Count(), 2);
    EXPECT_EQ(F->Models->Items()->Strings(1), "Composition 3:       2 Textes ");
    ASSERT_EQ(F->formatcombo->Items()->Count(), 4);
    EXPECT_EQ(F->formatcombo->Items()->Strings(2), "Grand rectangle (300 x 250)");
    ASSERT_EQ(F->Exlist->Items()->Count(), 10);
    EXPECT_EQ(F->Exlist->Items()->Strings(9), "Exemple 10");
    EXPECT_EQ(F->Exlist->ItemIndex(), 0);
    EXPECT_FALSE(F->pan->Visible());
    EXPECT_FALSE(F->bannerwidth->Enabled());
    EXPECT_EQ(F->bannerwidth->GetIntegerValue(), 468);
    EXPECT_EQ(F->Timer1->Interval(), 600u);
    // No examples beside the test program: an empty preview, no message.
    EXPECT_EQ(F->PreviewGIF(), nullptr);
    EXPECT_TRUE(F->image->Bitmap()->Empty());
    EXPECT_TRUE(Dialogs.Calls.empty());
}

// Selecting format row 2 switches the list to its two examples and the size spins to 300 x 250,
// and then loads GR-E1-1.gif.
TEST_F(Examples, LargeRectanglePlaysItsFirstExample) {
    WritePreview(Dir() + "GR/GR-E1-1.gif");
    TExamplesform* F = nullptr;
    Application->CreateForm(F);
    F->SetExamplesFolder(Folder.string());
    F->formatcombo->UserSelect(2);
    ASSERT_EQ(F->Exlist->Items()->Count(), 2);
    EXPECT_EQ(F->bannerwidth->GetIntegerValue(), 300);
    EXPECT_EQ(F->bannerheight->GetIntegerValue(), 250);
    EXPECT_EQ(F->PreviewPath(), Dir() + "GR/GR-E1-1.gif");
    ASSERT_NE(F->PreviewGIF(), nullptr);
    TBitmap32* Shown = F->image->Bitmap();
    ASSERT_EQ(Shown->Width(), 2);
    // Masking off the top byte leaves the pixel's RGB. Pumping continues until the red first frame
    // has been drawn on the control.
    EXPECT_TRUE(PumpUntil([&] { return (*Shown->PixelPtr(1, 0) & 0xFFFFFF) == 0xFF0000; }));

    // Composition 3 has no preview here: the preview empties and the painter
    // is gone.
    F->Models->UserSelect(1);
    // Composition row 1, format 2, example 1 maps to GR-E3-1.gif, which was never written.
    EXPECT_EQ(F->PreviewGIF(), nullptr);
    EXPECT_EQ(F->PreviewPainter(), nullptr);
    EXPECT_TRUE(F->image->Bitmap()->Empty());

    // A damaged preview reads as a missing one.
    WriteBytes(Dir() + "GR/GR-E3-2.gif", "GIF89a\x02");
    // Example row 1 maps to GR-E3-2.gif, whose header is cut short after one byte of width.
    F->Exlist->UserSelect(1);
    EXPECT_EQ(F->PreviewGIF(), nullptr);

    // Freed while playing: the painter stops first.
    F->Models->UserSelect(0);
    F->Exlist->UserSelect(0);
    ASSERT_NE(F->PreviewGIF(), nullptr);
    // Deleting the form while its preview plays must not leave the painter drawing on a freed
    // control.
    delete F;
}

// Prepare fills the control's bitmap with the GIF backdrop and returns the frame rectangle; Detach
// drops the control. clBlue, stored as BGR 0xFF0000, reads back as RGB 0x0000FF.
TEST_F(Examples, ImageTargetDrawsOnTheControlUntilDetached) {
    TImage32 Image(nullptr);
    auto Gif = TwoFrames();
    Gif->SetBackdropColor(clBlue);
    TGIFImageTarget Target(&Image);
    ASSERT_EQ(Target.Prepare(*Gif), TRect(0, 0, 2, 1));
    EXPECT_EQ(*Image.Bitmap()->PixelPtr(1, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(Target.Canvas(), Image.Bitmap()->Canvas());
    Target.Detach();
    EXPECT_FALSE(Target.Valid());
    EXPECT_EQ(Target.Canvas(), nullptr);
}

// Rows 1, 2 and 1 select composition 3, format GR and example 2, hence the file GR-E3-2.qmkf.
TEST_F(Examples, OkSetsTheBannerUpFromTheExampleWithDefaultAnimation) {
    WriteBytes(Dir() + "GR/GR-E3-2.qmkf", ExampleBytes(ckTwoTexts));
    TScriptedDialogService Dialogs;
    TDialogServiceScope Scope(&Dialogs);
    TExampleChoice C;
    C.Name = "promo";
    C.ModelsRow = 1;
    C.FormatRow = 2;
    C.ExampleRow = 1;
    C.Width = 300;
    C.Height = 250;
    C.Folder = Dir();
    TBannerDocument D;
    D.Modified = true;
    // The document starts marked modified; a successful load must clear that flag and name the
    // banner after the choice.
    EXPECT_TRUE(NewBannerFromExample(D, C));
    EXPECT_TRUE(Dialogs.Calls.empty());
    EXPECT_EQ(D.Composition, ckTwoTexts);
    EXPECT_EQ(D.BannerFormat, 2);
    EXPECT_EQ(D.BannerWidth, 300);
    ASSERT_EQ(D.tlv.size(), 2u);
    EXPECT_EQ(D.tlv[0].Caption, "Soldes\rPromo");
    EXPECT_EQ(D.Cl, TColor(0x00123456));
    EXPECT_EQ(D.BackgroundKind, bgGradient);
    // The example's animation and positions give way to the defaults.
    EXPECT_TRUE(D.forever);
    EXPECT_EQ(D.loops, 1);
    // The slider resets to the midpoint plus one of its range, not to the example's value of 3.
    EXPECT_EQ(D.Slider, TBannerDocument::SliderMax / 2 + 1);
    EXPECT_EQ(D.TextPositions, (std::array<std::int32_t, 6>{}));
    EXPECT_EQ(D.Value3Position, (std::array<std::int32_t, 2>{}));
    EXPECT_EQ(D.AutoPositions, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(D.FirstTextEffect, 0);
    EXPECT_EQ(D.FileName, "promo");
    EXPECT_FALSE(D.Modified);
    EXPECT_FALSE(D.SavedBefore);
}

// A default choice points to E1-1.qmkf at the folder root, which does not exist yet.
TEST_F(Examples, MissingOrBrokenExamples) {
    TScriptedDialogService Dialogs;
    TDialogServiceScope Scope(&Dialogs);
    TExampleChoice C;
    C.Folder = Dir();
    TBannerDocument D;
    EXPECT_FALSE(NewBannerFromExample(D, C));
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, MissingExampleMessage);
    EXPECT_EQ(Dialogs.Calls[0].DlgType, mtWarning);
    EXPECT_EQ(D.Composition, ckOneText);
    EXPECT_EQ(D.tlv.size(), 1u);

    // A colour that is not one, or a record cut short, changes nothing.
    std::string Bytes = ExampleBytes(ckOneText);
    // The record begins 4 bytes into the file. The colour field is overwritten with a length byte
    // of 5 and five letters that name no colour.
    const std::size_t ClAt = 4 + offsetof(TBannerFileRecord, ClColor);
    Bytes[ClAt] = 5;
    std::memcpy(&Bytes[ClAt + 1], "bleuu", 5);
    WriteBytes(Dir() + "E1-1.qmkf", Bytes);
    D.Cl = clWhite;
    D.FileName = "before";
    // The conversion fails before the document changes, so the file name set just before remains.
    EXPECT_THROW(NewBannerFromExample(D, C), EConvertError);
    EXPECT_EQ(D.FileName, "before");
    // Only the first 100 bytes are kept, so reading runs out of data and raises EReadError
    // instead.
    WriteBytes(Dir() + "E1-1.qmkf", Bytes.substr(0, 100));
    EXPECT_THROW(NewBannerFromExample(D, C), EReadError);
    EXPECT_EQ(D.FileName, "before");
    EXPECT_EQ(D.Cl, clWhite);

    // A damaged first picture stream (a value of an unknown kind in it)
    // empties that picture only: the pictures after it are still read.
    TBannerDocument E;
    E.NewBanner(TNewBannerOptions{});
    TBitmap32* Pictures[] = {&E.Image1, &E.Extimage1, &E.extimage2};
    // Sizes 3x2, 4x2 and 5x2 with colours ending 30, 31 and 32 keep the three pictures
    // distinguishable.
    for (int i = 0; i < 3; ++i) {
        Pictures[i]->SetDimensions(3 + i, 2);
        Pictures[i]->ClearToColor(0xFF102030u + TColor32(i));
    }
    Bytes = BannerDocumentBytes(E);
    // The byte just after the first "Left" following "Image1" gives the kind of that property's
    // value. Setting it to 99 makes the first picture's stream unreadable.
    Bytes[Bytes.find("Left", Bytes.find("Image1")) + 4] = 99;
    WriteBytes(Dir() + "E1-1.qmkf", Bytes);
    EXPECT_TRUE(NewBannerFromExample(D, C));
    EXPECT_TRUE(D.Image1.Empty());
    EXPECT_TRUE(SamePixels(D.Extimage1, E.Extimage1));
    EXPECT_TRUE(SamePixels(D.extimage2, E.extimage2));
}

// Execute runs a modal loop; the OnIdle handlers click buttons from inside that loop to end it.
TEST_F(Examples, ExecuteRunsOnlyAfterOkAndTheSaveQuestion) {
    WriteBytes(Dir() + "E1-1.qmkf", ExampleBytes(ckOneText));
    TScriptedDialogService Dialogs;
    TDialogServiceScope Scope(&Dialogs);
    TExamplesform* F = nullptr;
    Application->CreateForm(F);
    F->SetExamplesFolder(Dir());
    TBannerDocument D;
    TDocumentCommands Commands(D);

    Application->OnIdle = [&](TObject*, bool&) { F->CancelBtn->Click(); };
    EXPECT_EQ(F->Execute(D, Commands), mrCancel);
    // Cancel must leave the document untouched: it never had a composition.
    EXPECT_EQ(D.Composition, ckNone);

    // A modified banner whose save question is cancelled stays as it was.
    D.Modified = true;
    // Answers are consumed in order by the dialogs asked, so this cancels the save question.
    Dialogs.Answers.push_back(mrCancel);
    Application->OnIdle = [&](TObject*, bool&) { F->OKBtn->Click(); };
    EXPECT_EQ(F->Execute(D, Commands), mrCancel);
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, AskSaveChangesQuestion);
    EXPECT_EQ(D.Composition, ckNone);

    // Answering No discards the changes, so the example loads under the name typed in the dialog.
    Dialogs.Answers.push_back(mrNo);
    Application->OnIdle = [&](TObject*, bool&) {
        F->Bnedit->SetText("offre");
        F->OKBtn->Click();
    };
    EXPECT_EQ(F->Execute(D, Commands), mrOk);
    EXPECT_EQ(D.Composition, ckOneText);
    EXPECT_EQ(D.tlv[0].Caption, "Soldes\rPromo");
    EXPECT_EQ(D.FileName, "offre");
    EXPECT_FALSE(D.Modified);
}

// ------------------------------------------------ the shipped examples

namespace {

// The build generates the examples and their templates beside the program.
const std::string ShippedExamples = QM_PROGRAM_DIR "Examples/";

// Builds a template loader reading backgrounds from the program's Back folder, which is what a
// template example needs to be drawn.
std::function<void(TBannerDocument&)> ShippedTemplateLoader() {
    auto Model = std::make_shared<TTemplateModel>();
    Model->BackFolder = QM_PROGRAM_DIR "Back/";
    return MakeTemplateLoader(Model);
}

// Every example of the dialog's table: composition row, format row, example
// row.
template <class F> void ForEachExample(F Visit) {
    // Visits two composition rows, four format rows and each format's examples. SCOPED_TRACE names
    // the example's file in any failure message.
    for (int ModelsRow = 0; ModelsRow < 2; ++ModelsRow)
        for (int FormatRow = 0; FormatRow < 4; ++FormatRow)
            for (int ExampleRow = 0; ExampleRow < ExampleCount(FormatRow); ++ExampleRow) {
                SCOPED_TRACE(ExampleDocumentPath("", FormatRow, ExampleComposition(ModelsRow),
                                                 ExampleRow + 1));
                Visit(ModelsRow, FormatRow, ExampleRow);
            }
}

// Reads a whole file as raw bytes for exact comparison.
std::string FileBytes(const std::string& FileName) {
    std::ifstream In(FileName, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

// Where value Line of Element lands on the banner when drawn at rest.
TRect TextPlace(const TBannerDocument& D, const TTextElement& Element, int Line, bool First) {
    // A 1x1 bitmap is only needed to carry the font used for measuring.
    TBitmap32 B;
    B.SetDimensions(1, 1);
    const TTextLook Look = TextLookOf(Element, Line);
    ApplyTextFont(B, Look, Look.Size);
    const TSize Ext = MeasureLookText(B, Look.Text);
    const TPoint At =
        First ? FirstTextAnchor(D, Ext.cx) : MainTextAnchor(D, Line + 1, Ext.cx, Ext.cy, true);
    return {At.X, At.Y, At.X + Ext.cx, At.Y + Ext.cy};
}

} // namespace

// The running program's command, from the start page's link, on every
// example the build ships.
TEST(ShippedExamples, EachStartsABannerWhoseTextsFitThroughTheProgramsCommand) {
    TScriptedDialogService Dialogs;
    TDialogServiceScope Scope(&Dialogs);
    std::set<std::string> Texts;
    TProgramOptions Options;
    // The checks run from inside the program's own loop once its windows exist.
    Options.OnRunning = [&](TMainform& Main) {
        Examplesform->SetExamplesFolder(ShippedExamples);
        Texform->Model->BackFolder = QM_PROGRAM_DIR "Back/";
        ForEachExample([&](int ModelsRow, int FormatRow, int ExampleRow) {
            bool Previewed = false;
            // OnIdle is set before the link is clicked, so it drives the dialog that the link
            // opens and then presses OK.
            Application->OnIdle = [&](TObject*, bool&) {
                TExamplesform* F = Examplesform;
                F->Models->UserSelect(ModelsRow);
                F->formatcombo->UserSelect(FormatRow);
                F->Exlist->UserSelect(ExampleRow);
                Previewed = F->PreviewGIF() != nullptr;
                F->OKBtn->Click();
            };
            Main.lnkexample->Click();
            // Cleared so that later idle passes click nothing.
            Application->OnIdle = nullptr;
            EXPECT_TRUE(Previewed);

            const TBannerDocument& D = Main.Doc;
            const TSize Size = ExampleFormatSize(FormatRow);
            EXPECT_EQ(D.Composition, ExampleComposition(ModelsRow));
            EXPECT_EQ(D.BannerFormat, FormatRow);
            if (D.BackgroundKind == bgTemplate) {
                EXPECT_FALSE(D.Tex.Empty());
            }
            // insert reports false for a caption already seen, which flags two examples with the
            // same text.
            EXPECT_TRUE(Texts.insert(D.MainText()->Caption).second) << "two examples say the same";
            EXPECT_TRUE(Main.DesignPageVisible());
            EXPECT_EQ(Main.img32->Bitmap()->Width(), Size.cx);
            EXPECT_EQ(Main.img32->Bitmap()->Height(), Size.cy);

            // Every value, and the first text above them, lies whole inside
            // the banner, in a font that is installed.
            const TRect Banner{0, 0, Size.cx, Size.cy};
            for (const TTextElement& Text : D.tlv)
                for (const std::string& Font : TBannerDocument::SplitValueLines(Text.FontName))
                    EXPECT_GE(Screen->Fonts()->IndexOf(Font), 0) << Font;
            for (int Line = 0; Line < D.ActiveValueCount(); ++Line) {
                const TRect Place = TextPlace(D, *D.MainText(), Line, false);
                EXPECT_TRUE(Place.Left >= 0 && Place.Top >= 0 && Place.Right <= Banner.Right &&
                            Place.Bottom <= Banner.Bottom)
                    << TBannerDocument::GetValueLine(D.MainText()->Caption, Line);
            }
            if (const TTextElement* First = D.FirstText()) {
                const TRect Place = TextPlace(D, *First, 0, true);
                // The first text must also end above the top of the first value line.
                EXPECT_TRUE(Place.Left >= 0 && Place.Right <= Banner.Right &&
                            Place.Bottom <= TextPlace(D, *D.MainText(), 0, false).Top)
                    << First->Caption;
            }
        });
    };
    EXPECT_EQ(ProgramMain(Options), 0);
    // Formats carry 10, 2, 2 and 2 examples, giving 16 per composition and 32 captions in all,
    // each distinct.
    EXPECT_EQ(Texts.size(), 32u);
    EXPECT_TRUE(Dialogs.Calls.empty());
}

// The dialog previews each example as the banner its OK starts: what the
// user picks is what he gets.
TEST_F(Examples, EveryShippedPreviewIsTheExportOfTheBannerItStarts) {
    // Collected over all examples to check that together they exercise every effect, background
    // kind, both settings of three, borders and shadow.
    std::set<int> Effects, Backgrounds, ThreeValues;
    bool Border = false, Shadow = false;
    ForEachExample([&](int ModelsRow, int FormatRow, int ExampleRow) {
        const int Composition = ExampleComposition(ModelsRow);
        const std::string Preview =
            ExamplePreviewPath(ShippedExamples, FormatRow, Composition, ExampleRow + 1);
        TGIFImage Shipped;
        ASSERT_NO_THROW(Shipped.LoadFromFile(Preview));
        EXPECT_GT(Shipped.Images().ItemCount(), 1);
        const TSize Size = ExampleFormatSize(FormatRow);
        EXPECT_EQ(Shipped.Width(), Size.cx);
        EXPECT_EQ(Shipped.Height(), Size.cy);

        // What "Exportation GIF" writes for the banner the dialog starts.
        TBannerDocument D;
        D.TemplateLoader = ShippedTemplateLoader();
        TExampleChoice Choice;
        Choice.ModelsRow = ModelsRow;
        Choice.FormatRow = FormatRow;
        Choice.ExampleRow = ExampleRow;
        Choice.Width = Size.cx;
        Choice.Height = Size.cy;
        Choice.Folder = ShippedExamples;
        ASSERT_TRUE(NewBannerFromExample(D, Choice));
        TAnimationPreview Animation;
        Animation.BuildAnimation(D);
        Animation.OptimizeAnimation();
        // Frame counts are compared first so a mismatch is reported plainly before the byte
        // comparison.
        ASSERT_EQ(Animation.Gif().Images().ItemCount(), Shipped.Images().ItemCount());
        TMemoryStream Exported;
        Animation.Gif().SaveToStream(Exported);
        // The shipped preview must equal the optimised export byte for byte.
        EXPECT_TRUE(FileBytes(Preview) == std::string(static_cast<const char*>(Exported.Memory()),
                                                      std::size_t(Exported.Size())));

        for (int V = 0; V < D.ActiveValueCount(); ++V)
            Effects.insert(D.ValueEffects[std::size_t(V)]);
        Backgrounds.insert(D.BackgroundKind);
        ThreeValues.insert(D.three);
        Border = Border || D.BrLeft || D.BrTop;
        Shadow = Shadow || D.MainText()->Shadow.find('1') != std::string::npos;
        // A template example shows it in colours of its own.
        if (D.BackgroundKind == bgTemplate) {
            // A template example's first colour must differ from the template art's key colour for
            // that template number.
            EXPECT_NE(TBannerDocument::ColorToColor32(D.cp1),
                      TemplateArtKeyColor(D.TemplateNumber + 1));
        }
    });
    // Together they show what the editor can do.
    EXPECT_EQ(Effects.size(), std::size_t(TextEffectCount));
    EXPECT_EQ(Backgrounds, (std::set<int>{bgColor, bgTemplate, bgGradient, bgComposed}));
    EXPECT_EQ(ThreeValues.size(), 2u);
    EXPECT_TRUE(Border && Shadow);
}
