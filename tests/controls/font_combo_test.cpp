/*
 * Tests the font combo box against a fake family source installed with SetFontFamilySource: the
 * box stays empty until its window exists, then fills a sorted list filtered by its options and
 * device, keeps the chosen name across refills, draws a TrueType mark before each name and streams
 * its options and name. Two further tests use the default source and the fonts installed on the
 * machine, one copying a renamed font file into the user's font folder and waiting for the box to
 * list it and then drop it.
 */
#include "controls/FontComboBox.h"
#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

// Makes the printer branch of FakeFamilies throw; SetUp clears it for each test.
bool PrinterFails = false;

// Six screen families and two printer ones, with Zeta in both so merging must list it once; Marks
// uses the symbol charset and Terminal the OEM one, and only Bitmapped and Terminal are raster
// fonts.
std::vector<TFontFamilyInfo> FakeFamilies(bool Printer) {
    if (Printer) {
        if (PrinterFails) throw std::runtime_error("no printer");
        return {{"Zeta", ANSI_CHARSET, VARIABLE_PITCH, TRUETYPE_FONTTYPE},
                {"Plotter", ANSI_CHARSET, FIXED_PITCH, DEVICE_FONTTYPE}};
    }
    return {{"Zeta", ANSI_CHARSET, VARIABLE_PITCH, TRUETYPE_FONTTYPE},
            {"Marks", SYMBOL_CHARSET, VARIABLE_PITCH, TRUETYPE_FONTTYPE},
            {"Courier", ANSI_CHARSET, FIXED_PITCH, TRUETYPE_FONTTYPE},
            {"Bitmapped", ANSI_CHARSET, FIXED_PITCH, RASTER_FONTTYPE},
            {"Terminal", OEM_CHARSET_VALUE, FIXED_PITCH, RASTER_FONTTYPE},
            {"alpha", 186, VARIABLE_PITCH, TRUETYPE_FONTTYPE}};
}

class FontCombo : public ::testing::Test {
protected:
    // The form owns the box, so deleting the form in TearDown frees it; TearDown also restores the
    // default family source.
    void SetUp() override {
        InitForms();
        SetFontFamilySource(FakeFamilies);
        PrinterFails = false;
        Form = new TForm(Application);
        Form->SetBounds(0, 0, 300, 200);
        B = new TFontComboBox(Form);
        B->SetParent(Form);
        B->OnChange = [this](TObject*) { ++Changes; };
    }
    void TearDown() override {
        delete Form;
        SetFontFamilySource(nullptr);
    }
    // Joins the item names with commas, in list order.
    std::string Names() const {
        std::string S;
        for (int I = 0; I < B->Items()->Count(); ++I)
            S += (I ? "," : "") + B->Items()->Strings(I);
        return S;
    }
    TForm* Form = nullptr;
    TFontComboBox* B = nullptr;
    int Changes = 0;
};

TEST_F(FontCombo, FillsSortedOnceTheWindowExists) {
    EXPECT_EQ(B->Items()->Count(), 0);
    // Creating the window is what fills the list; the sort ignores case, so alpha comes first.
    B->Handle();
    EXPECT_EQ(Names(), "alpha,Bitmapped,Courier,Marks,Terminal,Zeta");
    const int Courier = B->Items()->IndexOf("Courier");
    // Non-symbol families carry FONT_NOT_SYMBOL on top of their font type; Marks, a symbol font,
    // does not.
    EXPECT_EQ(B->ItemFontType(Courier), TRUETYPE_FONTTYPE | FONT_NOT_SYMBOL);
    EXPECT_EQ(B->ItemFontType(B->Items()->IndexOf("Marks")), TRUETYPE_FONTTYPE);
    // Filling raises no OnChange, and rows are tall enough for the TrueType mark.
    EXPECT_EQ(Changes, 0);
    EXPECT_GE(B->ItemHeight(), B->TrueTypeBitmap()->Height() - 1);
}

TEST_F(FontCombo, OptionsFilterFamilies) {
    B->Handle();
    B->SetOptions({foNoSymbolFonts});
    EXPECT_EQ(Names(), "alpha,Bitmapped,Courier,Terminal,Zeta");
    B->SetOptions({foAnsiOnly});
    // foAnsiOnly drops Marks, Terminal and alpha, whose charsets are not ANSI.
    EXPECT_EQ(Names(), "Bitmapped,Courier,Zeta");
    B->SetOptions({foFixedPitchOnly, foScalableOnly});
    // Scalable excludes the raster Bitmapped and Terminal, leaving Courier as the only fixed-pitch
    // family.
    EXPECT_EQ(Names(), "Courier");
    B->SetOptions({foOEMFontsOnly});
    EXPECT_EQ(Names(), "Terminal");
    B->SetOptions({foNoOEMFonts});
    EXPECT_EQ(B->Items()->IndexOf("Terminal"), -1);
    B->SetOptions({});
    // SetTrueTypeOnly adds foTrueTypeOnly, keeping the four TrueType families.
    B->SetTrueTypeOnly(true);
    EXPECT_EQ(Names(), "alpha,Courier,Marks,Zeta");
    EXPECT_TRUE(B->Options().Contains(foTrueTypeOnly));
}

TEST_F(FontCombo, PrinterFamiliesJoinOnceAndFailuresAreIgnored) {
    B->Handle();
    B->SetDevice(fdBoth);
    // Both devices give 6 + 2 - 1 = 7 names, Zeta once.
    EXPECT_EQ(Names(), "alpha,Bitmapped,Courier,Marks,Plotter,Terminal,Zeta");
    EXPECT_EQ(B->ItemFontType(B->Items()->IndexOf("Plotter")), DEVICE_FONTTYPE | FONT_NOT_SYMBOL);
    B->SetDevice(fdPrinter);
    EXPECT_EQ(Names(), "Plotter,Zeta");
    PrinterFails = true;
    B->SetDevice(fdBoth);
    // When the printer source throws, the box still lists the six screen families.
    EXPECT_EQ(B->Items()->Count(), 6);
}

TEST_F(FontCombo, FontNameSelectionRules) {
    B->Handle();
    // Matching ignores case and stores the list's spelling; setting the same name again raises no
    // OnChange.
    B->SetFontName("zeta");
    EXPECT_EQ(B->ItemIndex(), B->Items()->IndexOf("Zeta"));
    EXPECT_EQ(B->FontName(), "Zeta");
    EXPECT_EQ(Changes, 1);
    B->SetFontName("Zeta");
    EXPECT_EQ(Changes, 1);

    // A refill keeps the name and stays silent when it survives.
    B->SetOptions({foNoSymbolFonts});
    EXPECT_EQ(B->FontName(), "Zeta");
    EXPECT_EQ(Changes, 1);
    // Terminal is the only OEM family, so Zeta leaves the list, the selection clears and OnChange
    // fires once.
    B->SetOptions({foOEMFontsOnly});
    EXPECT_EQ(B->ItemIndex(), -1);
    EXPECT_EQ(Changes, 2);

    B->SetOptions({});
    // Before csDropDown is set an unknown name selects nothing and reads back empty; csDropDown
    // keeps the text instead.
    B->SetFontName("Nowhere");
    EXPECT_EQ(B->ItemIndex(), -1);
    EXPECT_EQ(B->FontName(), "");

    B->SetStyle(csDropDown);
    B->SetFontName("Nowhere");
    EXPECT_EQ(B->FontName(), "Nowhere");
    Changes = 0;
    // Typing a listed name selects it and fires OnChange once.
    B->UserType("Courier");
    EXPECT_EQ(B->ItemIndex(), B->Items()->IndexOf("Courier"));
    EXPECT_EQ(Changes, 1);
    B->UserType("courier"); // typing matches exactly, case included
    EXPECT_EQ(B->FontName(), "courier");
}

TEST_F(FontCombo, DrawsMarkAndName) {
    B->Handle();
    B->SetColor(clWhite);
    B->Font()->SetName("DejaVu Sans");
    B->Font()->SetColor(clBlack);
    const int W = 120, H = 18;
    // Zeroed pixels are black, so Dark counts black pixels in a column range; Dark(0, 2) being 0
    // shows PaintItem filled the background over them.
    std::vector<std::uint32_t> Buf(std::size_t(W * H), 0);
    B->Canvas()->SetSurface({reinterpret_cast<Byte*>(Buf.data()), W, H, W * 4});
    auto Dark = [&](int X0, int X1) {
        int N = 0;
        for (int Y = 0; Y < H; ++Y)
            for (int X = X0; X < X1; ++X)
                N += (Buf[std::size_t(Y * W + X)] & 0xFFFFFF) == 0;
        return N;
    };
    auto Has = [&](TColor C) {
        const std::uint32_t Want = std::uint32_t(ColorToRGB(C));
        // Swaps the red and blue bytes of the RGB value to match the buffer's pixel order.
        const std::uint32_t Bgr = ((Want & 0xFF) << 16) | (Want & 0xFF00) | (Want >> 16);
        for (std::uint32_t P : Buf)
            if ((P & 0xFFFFFF) == Bgr) return true;
        return false;
    };
    const int Mark = B->TrueTypeBitmap()->Width();
    B->PaintItem(B->Items()->IndexOf("Zeta"), Rect(0, 0, W, H), {});
    EXPECT_GT(Dark(2, 2 + Mark), 0); // the TrueType mark
    EXPECT_GT(Dark(Mark + 6, W), 0); // the name after it
    EXPECT_EQ(Dark(0, 2), 0);        // nothing left of the mark
    EXPECT_FALSE(Has(clOlive));      // the mark's key colour is not drawn

    std::fill(Buf.begin(), Buf.end(), 0u);
    B->PaintItem(B->Items()->IndexOf("Bitmapped"), Rect(0, 0, W, H), {});
    EXPECT_EQ(Dark(0, 20 + 6), 0); // no mark: the text starts 26 pixels in
    EXPECT_GT(Dark(26, W), 0);
    B->Canvas()->SetSurface({});
}

TEST_F(FontCombo, StreamRoundTripKeepsOptionsAndName) {
    RegisterFontComboClasses();
    B->Handle();
    B->SetOptions({foNoSymbolFonts});
    B->SetFontName("Courier");
    TMemoryStream S;
    WriteComponentToStream(S, B);
    auto* Copy = new TFontComboBox(Form);
    Copy->SetParent(Form);
    S.SetPosition(0);
    // Reading into Copy sets options and name before it has a window; the list only arrives with
    // Handle.
    ReadComponentFromStream(S, Copy);
    EXPECT_EQ(Copy->Options(), TFontListOptions{foNoSymbolFonts});
    EXPECT_EQ(Copy->FontName(), "Courier");
    Copy->Handle(); // the list arrives with the window and finds the name
    EXPECT_EQ(Copy->Items()->IndexOf("Marks"), -1);
    EXPECT_EQ(Copy->ItemIndex(), Copy->Items()->IndexOf("Courier"));
}

TEST(FontFamilies, DefaultSourceListsInstalledScreenFamilies) {
    InitForms();
    // Uses the real family source, so DejaVu Sans Mono must be installed; the printer list comes
    // back empty.
    const std::vector<TFontFamilyInfo> Screen = DefaultFontFamilies(false);
    bool Found = false;
    for (const TFontFamilyInfo& F : Screen)
        if (F.Name == "DejaVu Sans Mono") {
            Found = true;
            EXPECT_EQ(F.PitchAndFamily & FIXED_PITCH, FIXED_PITCH);
            EXPECT_EQ(F.FontType, TRUETYPE_FONTTYPE);
        } else if (F.Name == "Liberation Sans") {
            EXPECT_EQ(F.PitchAndFamily & FIXED_PITCH, 0);
            EXPECT_EQ(F.CharSet, ANSI_CHARSET);
        }
    EXPECT_TRUE(Found);
    EXPECT_TRUE(DefaultFontFamilies(true).empty());
}

// A font file copied into the user's font folder while the program runs
// reaches the screen's list and every font box, as the window system's font
// change notice does elsewhere. The family is made from an installed one
// under a name of its own, new at each run.
TEST(FontFamilies, FontInstalledWhileRunningIsListed) {
    const char* Data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path Source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Without XDG_DATA_HOME or the source font file there is nothing to install, so the test is
    // skipped.
    if (Data == nullptr || !std::filesystem::exists(Source)) GTEST_SKIP() << "no font to copy";
    std::ifstream In(Source, std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::mt19937 Rng(std::random_device{}());
    // "Q" plus five letters is six characters, as long as "DejaVu", so each replacement keeps the
    // file's sizes and offsets.
    std::string Family = "Q";
    for (int I = 0; I < 5; ++I)
        Family += char('a' + Rng() % 26);
    auto ReplaceAll = [&Bytes](const std::string& From, const std::string& To) {
        // After a replacement the search resumes at the same position; the new text starts with Q,
        // so it is not matched again there.
        for (std::size_t At = Bytes.find(From); At != std::string::npos; At = Bytes.find(From, At))
            Bytes.replace(At, From.size(), To);
    };
    // Puts a zero byte before each character, the 16-bit big-endian form in which the font's name
    // table also stores names.
    auto Utf16 = [](const std::string& S) {
        std::string R;
        for (char C : S)
            R += std::string(1, '\0') + C;
        return R;
    };
    ReplaceAll("DejaVu", Family);
    ReplaceAll(Utf16("DejaVu"), Utf16(Family));
    const std::string Name = Family + " Sans";

    InitForms();
    SetFontFamilySource(nullptr);
    auto* Form = new TForm(Application);
    auto* Box = new TFontComboBox(Form);
    Box->SetParent(Form);
    Box->Handle();
    // The new family must be absent before its file exists.
    ASSERT_LT(Box->Items()->IndexOf(Name), 0);

    const std::filesystem::path Folder = std::filesystem::path(Data) / "fonts";
    std::filesystem::create_directories(Folder);
    const std::filesystem::path File = Folder / (Family + ".ttf");
    std::ofstream(File, std::ios::binary) << Bytes;
    // One 20-second deadline covers both waits; ProcessMessages lets the font change reach the box
    // and the screen's list.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Box->Items()->IndexOf(Name) < 0 && std::chrono::steady_clock::now() < Deadline) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(Box->Items()->IndexOf(Name), 0);
    EXPECT_GE(Screen->Fonts()->IndexOf(Name), 0);
    EXPECT_EQ(Box->ItemFontType(Box->Items()->IndexOf(Name)), TRUETYPE_FONTTYPE | FONT_NOT_SYMBOL);

    // Removing the file must take the family out of the list again.
    std::filesystem::remove(File);
    while (Box->Items()->IndexOf(Name) >= 0 && std::chrono::steady_clock::now() < Deadline) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(Box->Items()->IndexOf(Name), 0);
    delete Form;
}

} // namespace
