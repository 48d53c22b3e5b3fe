/*
 * Builds banners from the example files kept in the examples folder, and runs the dialog that
 * picks one. Paths come from a fixed table of four format rows. The dialog's format row,
 * composition row and one-based example number give a base name, and a .gif preview and a document
 * file share that name. The dialog plays the chosen preview. On OK, Execute asks to save the open
 * banner, then NewBannerFromExample reads the whole example file before it changes the document.
 * When the file is missing, it warns and sets up an empty composition instead.
 */
#include "editor/UExamples.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "banner/BannerDocument.h"
#include "banner/DocumentCommands.h"
#include "banner/DocumentFile.h"
#include "banner/Templates.h"
#include "controls/SpinEdit.h"
#include "editor/GifImageTarget.h"
#include "gif/GifImage.h"
#include "gif/GifPainter.h"
#include "platform/base/Convert.h"
#include "platform/base/Exception.h"
#include "platform/base/FileNames.h"
#include "platform/classes/Stream.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/Timer.h"
#include "platform/graphics/Graphic.h"
#include "raster/RasterImage.h"

// ------------------------------------------------------------------ paths

namespace {

// The subfolder and name prefix of each format row's examples.
struct TExampleFormat {
    const char* Folder;
    const char* Prefix;
    int Width;
    int Height;
    // Count is how many examples the row offers, listed in the dialog as Exemple 1 to Exemple
    // Count; Width and Height are the row's banner size.
    int Count;
};

// Rows follow the order of the dialog's format list. Row 0 keeps its files directly in the
// examples folder, with no subfolder and no prefix.
constexpr std::array<TExampleFormat, 4> ExampleFormats{{
    {"", "", 468, 60, 10},
    {"DB/", "DB-", 234, 60, 2},
    {"GR/", "GR-", 300, 250, 2},
    {"LB/", "LB-", 728, 90, 2},
}};

// Traced: Folder "X/", row 1, composition value 2 and number 1 give "X/DB/DB-E2-1", and row 0 with
// the same values gives "X/E2-1". The extension is added by the callers.
std::string ExampleBase(const std::string& Folder, int FormatRow, int Composition, int Number) {
    // A row outside the table gives an empty name, which both path functions pass on unchanged.
    if (FormatRow < 0 || FormatRow >= int(ExampleFormats.size())) return {};
    const TExampleFormat& F = ExampleFormats[std::size_t(FormatRow)];
    return Folder + F.Folder + F.Prefix + "E" + IntToStr(Composition) + "-" + IntToStr(Number);
}

} // namespace

std::string DefaultExamplesFolder() {
    return ApplicationFolder() + "Examples/";
}

// Only rows 0 and 1 of the composition list map to a composition; any other row, including -1 when
// nothing is selected, gives ckNone.
int ExampleComposition(int ModelsRow) {
    if (ModelsRow == 0) return ckOneText;
    if (ModelsRow == 1) return ckTwoTexts;
    return ckNone;
}

int ExampleCount(int FormatRow) {
    if (FormatRow < 0 || FormatRow >= int(ExampleFormats.size())) return 0;
    return ExampleFormats[std::size_t(FormatRow)].Count;
}

TSize ExampleFormatSize(int FormatRow) {
    // A row outside the table falls back to the standard 468 by 60 size, the same as row 0.
    if (FormatRow < 0 || FormatRow >= int(ExampleFormats.size())) return {468, 60};
    const TExampleFormat& F = ExampleFormats[std::size_t(FormatRow)];
    return {F.Width, F.Height};
}

std::string ExamplePreviewPath(const std::string& Folder, int FormatRow, int Composition,
                               int Number) {
    std::string Base = ExampleBase(Folder, FormatRow, Composition, Number);
    // An empty base stays empty instead of becoming a bare ".gif", so the callers' emptiness
    // checks still catch a bad row.
    return Base.empty() ? Base : Base + ".gif";
}

std::string ExampleDocumentPath(const std::string& Folder, int FormatRow, int Composition,
                                int Number) {
    std::string Base = ExampleBase(Folder, FormatRow, Composition, Number);
    return Base.empty() ? Base : Base + "." + BannerFileExtension;
}

// ------------------------------------------------------------- model side

namespace {

// The example document as read: its record and its four pictures.
struct TExampleFile {
    TBannerFileRecord Record;
    std::array<TBitmap32, 4> Pictures; // Image1, extimage, Extimage1, extimage2
};

void ReadExampleFile(const std::string& FileName, TExampleFile& File) {
    std::string Bytes;
    LoadFileBytesOrRaise(FileName, Bytes, MaxBannerFileSize);
    // The version is not checked: the examples ship with the program.
    constexpr std::size_t RecordEnd = 4 + sizeof(File.Record);
    if (Bytes.size() < RecordEnd) throw EReadError("Stream read error");
    // The record is copied byte for byte from just past the first 4 bytes.
    std::memcpy(&File.Record, Bytes.data() + 4, sizeof(File.Record));
    // As the document reader reads them: a damaged picture stream empties
    // its own picture, and the next ones are found past it.
    InitGraphicsModule();
    ReadBannerPictures(std::string_view(Bytes).substr(RecordEnd), File.Pictures);
}

} // namespace

void LoadExampleRecord(TBannerDocument& D, const TBannerFileRecord& R) {
    // Colours first, so that a bad one leaves the document as it was.
    const TBannerRecordColors Colors = ReadRecordColors(R);
    // The colours are read before anything is applied, and the record is applied with them.
    ApplyBannerRecord(D, R, Colors);
    // What an example takes differently from an opened document: no external
    // picture, no third value's position, no first-text effect, and the
    // template is loaded and recoloured here.
    if (R.BackgroundKind >= bgColor && R.BackgroundKind <= bgComposed)
        D.BackgroundKind = TBackgroundKind(R.BackgroundKind);
    // Only the first three auto-position flags come from the record.
    for (int k = 0; k < 3; ++k)
        D.AutoPositions[std::size_t(k)] = R.AutoPositions[k];
    D.FirstTextEffect = teNone;
    D.LoadTemplate();
    // cp1 is set after LoadTemplate, so the recolouring that follows uses the example's colour and
    // not one from the freshly loaded template.
    D.cp1 = Colors.cp1;
    RecolorDocumentTemplate(D);
}

bool NewBannerFromExample(TBannerDocument& D, const TExampleChoice& Choice) {
    // An empty folder in the choice means the default examples folder beside the program.
    const std::string Folder = Choice.Folder.empty() ? DefaultExamplesFolder() : Choice.Folder;
    const int Composition = ExampleComposition(Choice.ModelsRow);
    const std::string FileName =
        ExampleDocumentPath(Folder, Choice.FormatRow, Composition, Choice.ExampleRow + 1);

    // The file is read whole before the document changes, so that a broken
    // example leaves the open banner intact.
    const bool Present = !FileName.empty() && FileExists(FileName);
    // It is filled only when the file exists. Otherwise its pictures and record are never used.
    auto File = std::make_unique<TExampleFile>();
    if (Present) {
        ReadExampleFile(FileName, *File);
        // The result is unused. Reading the colours here makes a bad colour fail before any field
        // of D is touched.
        ReadRecordColors(File->Record);
    }

    D.FileName = Choice.Name;
    D.Composition = TCompositionKind(Composition);
    D.tlv.clear();
    D.ilv.clear();
    D.BannerWidth = Choice.Width;
    D.BannerHeight = Choice.Height;
    // Clamped to fit the one-byte field; a row of -1 is stored as 0.
    D.BannerFormat = std::uint8_t(std::clamp(Choice.FormatRow, 0, 255));

    if (Present) {
        D.Image1.Assign(&File->Pictures[0]);
        D.extimage.Assign(&File->Pictures[1]);
        D.Extimage1.Assign(&File->Pictures[2]);
        D.extimage2.Assign(&File->Pictures[3]);
        LoadExampleRecord(D, File->Record);
    } else {
        // With no file, the user is warned and the banner gets the plain setup of its composition.
        // Every composition other than ckOneText, ckNone included, takes the second setup.
        MessageDlg(MissingExampleMessage, mtWarning, {mbOK}, 0);
        if (D.Composition == ckOneText)
            D.SetUpComposition1();
        else
            D.SetUpComposition3();
    }

    // The selections and the effect start over, as for any new banner.
    D.SelectedText = 0;
    D.SelectedImage = 0;
    D.SelectedValue = 0;
    D.effectcombo = trNone;

    D.AutoPositions = {1, 1, 1, 1};
    D.ResetAnimationSettings();
    D.custom = false;
    D.TextPositions = {};
    D.Value3Position = {};

    // An example carries no external picture, so its name and the picture are cleared, even though
    // the file's second picture was assigned above.
    D.ExtImageFileName.clear();
    D.extimage.Delete();
    // The result is a new, unsaved and unmodified banner. Changed then tells the document's
    // listeners to refresh.
    D.SavedBefore = false;
    D.Modified = false;
    D.Changed();
    // True only when the example file was found and read.
    return Present;
}

// ----------------------------------------------------------------- dialog

TExamplesform::TExamplesform(TComponent* AOwner)
    : TForm(AOwner), FExamplesFolder(DefaultExamplesFolder()) {
    SetName("Examplesform");
    SetCaption("Créer à partir d'un exemple");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetClientWidth(640);
    SetClientHeight(440);

    // Returns the pointer it was given with its own type, so each call keeps the control's exact
    // class.
    auto Own = [this](auto* Control, const std::string& Name, int L, int T, int W, int H,
                      TWinControl* Parent) {
        Control->SetName(Name);
        Control->SetParent(Parent);
        Control->SetBounds(L, T, W, H);
        return Control;
    };
    auto Label = [&](const std::string& Name, const std::string& Caption, int L, int T,
                     TWinControl* Parent) {
        TLabel* Result = Own(new TLabel(this), Name, L, T, 200, 13, Parent);
        Result->SetCaption(Caption);
        return Result;
    };

    Label1 = Label("Label1", "Nom :", 8, 8, this);
    Bnedit = Own(new TEdit(this), "Bnedit", 8, 24, 190, 21, this);
    Bnedit->SetText("sans_nom");

    Label2 = Label("Label2", "Composition :", 8, 54, this);
    Models = Own(new TListBox(this), "Models", 8, 70, 190, 40, this);
    Models->Items()->Add("Composition 1:       1 Texte");
    Models->Items()->Add("Composition 3:       2 Textes ");
    Models->SetItemIndex(0);
    // The composition list refreshes the preview too, because the preview's file name depends on
    // the composition.
    Models->OnClick = [this](TObject* Sender) { ExlistClick(Sender); };

    Label3 = Label("Label3", "Format :", 8, 118, this);
    formatcombo = Own(new TComboBox(this), "formatcombo", 8, 134, 190, 21, this);
    formatcombo->SetStyle(csDropDownList);
    formatcombo->Items()->Add("Standard (468x60)");
    formatcombo->Items()->Add("Demi-bannière (234 x 60)");
    formatcombo->Items()->Add("Grand rectangle (300 x 250)");
    formatcombo->Items()->Add("Grande bannière (728 x 90)");
    formatcombo->SetItemIndex(0);
    formatcombo->OnChange = [this](TObject* Sender) { formatcomboChange(Sender); };

    Label4 = Label("Label4", "Exemple :", 8, 164, this);
    Exlist = Own(new TListBox(this), "Exlist", 8, 180, 190, 150, this);
    Exlist->OnClick = [this](TObject* Sender) { ExlistClick(Sender); };

    // The size panel and its spin edits are built but kept hidden and disabled by
    // formatcomboChange. Choice still reads their values.
    pan = Own(new TPanel(this), "pan", 8, 336, 190, 50, this);
    pan->SetCaption("");
    Label7 = Label("Label7", "Taille :", 4, 4, pan);
    bannerwidth = Own(new TCtlSpinEdit(this), "bannerwidth", 4, 22, 80, 21, pan);
    bannerheight = Own(new TCtlSpinEdit(this), "bannerheight", 96, 22, 80, 21, pan);

    Label5 = Label("Label5", "Aperçu :", 210, 8, this);
    Label6 = Label("Label6", "(pour les grands formats l'aperçu est minimisé)", 270, 8, this);
    Label6->SetWidth(360);
    ScrollBox1 = Own(new TScrollBox(this), "ScrollBox1", 210, 24, 422, 362, this);
    image = Own(new TImage32(this), "image", 0, 0, 418, 358, ScrollBox1);
    // Large formats are shrunk to fit; small ones keep their pixels.
    image->SetScaleMode(smOptimal);
    image->SetBitmapAlign(baCenter);

    Timer1 = new TTimer(this);
    Timer1->SetName("Timer1");
    // The timer stays off until FormShow starts it. Its handler only switches it off again.
    Timer1->SetEnabled(false);
    Timer1->SetInterval(600);
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };

    OKBtn = Own(new TButton(this), "OKBtn", 456, 400, 85, 27, this);
    OKBtn->SetCaption("&OK");
    // These modal results end ShowModal, and Execute acts only on mrOk.
    OKBtn->SetModalResult(mrOk);
    OKBtn->SetDefault(true);
    CancelBtn = Own(new TButton(this), "CancelBtn", 548, 400, 85, 27, this);
    CancelBtn->SetCaption("&Annuler");
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetCancel(true);

    OnShow = [this](TObject* Sender) { FormShow(Sender); };

    // Runs once at construction, so the example list and the preview match the first format before
    // the dialog is ever shown.
    formatcomboChange(this);
}

TExamplesform::~TExamplesform() {
    // The preview player stops before the form goes.
    ClearPreview();
}

void TExamplesform::SetExamplesFolder(const std::string& Folder) {
    FExamplesFolder = Folder;
    // Adds a trailing slash, so "C:/Ex" becomes "C:/Ex/" and the path functions can append to it.
    // An empty folder stays empty.
    if (!FExamplesFolder.empty() && FExamplesFolder.back() != '/') FExamplesFolder += '/';
}

void TExamplesform::formatcomboChange(TObject*) {
    // With no row selected (-1), the count is 0 and the size is the 468 by 60 fallback.
    const int Row = formatcombo->ItemIndex();
    // The size panel serves a custom format, which this list does not offer.
    pan->SetVisible(false);
    Exlist->Items()->Clear();
    const int Count = ExampleCount(Row);
    for (int n = 1; n <= Count; ++n)
        Exlist->Items()->Add("Exemple " + IntToStr(n));
    // The list is refilled, then its first example is selected and its preview played by the
    // ExlistClick call below.
    Exlist->SetItemIndex(0);
    bannerwidth->SetEnabled(false);
    bannerheight->SetEnabled(false);
    const TSize Size = ExampleFormatSize(Row);
    // The spin edits carry the row's fixed size, which Choice passes on as the banner's width and
    // height.
    bannerwidth->SetIntegerValue(Size.cx);
    bannerheight->SetIntegerValue(Size.cy);
    ExlistClick(this);
}

int TExamplesform::Composition() const {
    return ExampleComposition(Models->ItemIndex());
}

std::string TExamplesform::PreviewPath() const {
    return ExamplePreviewPath(FExamplesFolder, formatcombo->ItemIndex(), Composition(),
                              Exlist->ItemIndex() + 1);
}

TExampleChoice TExamplesform::Choice() const {
    TExampleChoice C;
    C.Name = Bnedit->Text();
    C.ModelsRow = Models->ItemIndex();
    C.FormatRow = formatcombo->ItemIndex();
    C.ExampleRow = Exlist->ItemIndex();
    C.Width = int(bannerwidth->GetIntegerValue());
    C.Height = int(bannerheight->GetIntegerValue());
    C.Folder = FExamplesFolder;
    return C;
}

void TExamplesform::ClearPreview() {
    // The player stops before the GIF it plays is freed, because it was handed that image by
    // reference.
    FPlayer.Stop();
    FGif.reset();
}

void TExamplesform::ExlistClick(TObject*) {
    ClearPreview();
    const std::string Path = PreviewPath();
    // A missing path or missing file falls through to clearing the picture.
    if (!Path.empty() && FileExists(Path)) {
        auto Gif = std::make_unique<TGIFImage>();
        try {
            Gif->LoadFromFile(Path);
        } catch (const Exception&) {
            // A damaged preview shows as a missing one: it is only a preview.
            Gif.reset();
        }
        // A GIF that loads but holds no image is also shown as missing.
        if (Gif && !Gif->Empty()) {
            FGif = std::move(Gif);
            FPlayer.Play(*FGif, image);
            return;
        }
    }
    // The bitmap is emptied and marked changed, so the picture of the previous example does not
    // linger.
    image->Bitmap()->Delete();
    image->Changed();
}

void TExamplesform::FormShow(TObject*) {
    // Gives the main window's focus to its background kind first, then starts the timer and hides
    // any guidance balloon, through hooks the main window sets.
    if (OnFocusBackgroundKind) OnFocusBackgroundKind();
    Timer1->SetEnabled(true);
    if (OnHideBalloon) OnHideBalloon();
}

void TExamplesform::Timer1Timer(TObject*) {
    Timer1->SetEnabled(false);
}

void TExamplesform::PrepareForShow() {
    // The composition and the example go back to their first rows each time. The name and the
    // format row keep their last values.
    Models->SetItemIndex(0);
    Exlist->SetItemIndex(0);
    ExlistClick(this);
}

TModalResult TExamplesform::Execute(TBannerDocument& Document, TDocumentCommands& Commands) {
    PrepareForShow();
    const TModalResult Result = ShowModal();
    // The preview stops as soon as the dialog closes, whatever its result.
    ClearPreview();
    if (Result != mrOk) return Result;
    // The save prompt comes only after OK and only for a modified banner. Aborting it turns the
    // result into mrCancel, so the open banner stays.
    if (Document.Modified) {
        bool Abort = false;
        Commands.AskSaveChanges(Abort);
        if (Abort) return mrCancel;
    }
    // mrOk is returned even when the example file was missing, since NewBannerFromExample then
    // sets up a plain banner.
    NewBannerFromExample(Document, Choice());
    return mrOk;
}
