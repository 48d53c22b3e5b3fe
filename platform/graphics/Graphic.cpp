/*
 * Implements the abstract picture, a holder of one picture, and a process-wide registry that maps
 * file extensions and clipboard formats to picture-class factories. A canvas draws a graphic by
 * calling its protected Draw between Changing and Changed. TPicture asks the registry for the
 * right class and loads into a fresh object of that class. Only after the load succeeds does it
 * attach the object, rewiring the graphic's OnChange and OnProgress to its own events. One mutex
 * guards the registry, which InitGraphicsModule fills and DoneGraphicsModule empties; lookups
 * return copies of its vectors or pointers into them.
 */
#include "platform/graphics/Graphic.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/base/FileNames.h"
#include "platform/classes/Filer.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/classes/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"

// ---------------------------------------------------------------------------
// TCanvas drawing of pictures

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
    // An absent or empty graphic draws nothing and sends no change notifications. Otherwise the
    // graphic is drawn at its natural size, with the rectangle starting at (X, Y).
    if (Graphic == nullptr || Graphic->Empty()) return;
    Changing();
    Graphic->Draw(this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
    Changed();
}

// Works like Draw, except that the picture is stretched to fill Rect instead of keeping its
// natural size.
void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
    if (Graphic == nullptr || Graphic->Empty()) return;
    Changing();
    Graphic->Draw(this, Rect);
    Changed();
}

// ---------------------------------------------------------------------------
// TGraphic

void TGraphic::SetTransparent(bool Value) {
    // Setting the value it already has neither marks the graphic modified nor fires OnChange.
    if (Value == FTransparent) return;
    FTransparent = Value;
    Changed(this);
}

// Setting true goes through Changed, so OnChange fires as well; clearing only resets the flag and
// notifies no one.
void TGraphic::SetModified(bool Value) {
    if (Value)
        Changed(this);
    else
        FModified = false;
}

// Sender is ignored, so listeners always receive this graphic as the sender.
void TGraphic::Changed(TObject* Sender) {
    FModified = true;
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, Byte PercentDone, bool RedrawNow,
                        const TRect& R, const std::string& Msg) {
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
    // The file is opened for reading, and other writers are shut out for as long as the load runs.
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& FileName) const {
    TMemoryStream data;
    SaveToStream(data);
    // Written beside the file and renamed over it, as every file the
    // program saves: a failed write leaves the old file whole, and the
    // error names the file the user chose.
    SaveFileAtomic(FileName, data.View());
}

// Comparison is by serialized bytes: both graphics are saved to memory streams and compared. Two
// empty graphics are equal whatever their classes.
bool TGraphic::Equals(const TGraphic* Other) const {
    if (Other == nullptr) return false;
    if (Empty() || Other->Empty()) return Empty() && Other->Empty();
    if (std::strcmp(ClassName(), Other->ClassName()) != 0) return false;
    TMemoryStream a;
    TMemoryStream b;
    SaveToStream(a);
    Other->SaveToStream(b);
    return a.View() == b.View();
}

// The class name is looked up among the file formats only, so a class registered only for
// clipboard formats is not found here and throws.
std::unique_ptr<TGraphic> TGraphic::NewOfSameClass() const {
    if (const TGraphicClass* c = TPicture::FindGraphicClass(ClassName())) return c->Create();
    throw EInvalidGraphic(std::string("Picture class ") + ClassName() + " is not registered");
}

void TGraphic::LoadFromClipboardFormat(Word) {
    throw EInvalidGraphic(SUnknownClipboardFormat);
}

void TGraphic::SaveToClipboardFormat() const {
    Clipboard()->Assign(this);
}

// ---------------------------------------------------------------------------
// The registry

namespace {

// The lock guards both vectors. Formats keeps registration order, which GraphicFilter and
// GraphicExtension rely on.
struct TFormatRegistry {
    std::mutex Lock;
    std::vector<TFileFormat> Formats;
    std::vector<std::pair<Word, TGraphicClass>> ClipboardFormats;
};

// Never destroyed: pictures may still be loaded while other statics go.
TFormatRegistry& Registry() {
    static TFormatRegistry* r = new TFormatRegistry();
    return *r;
}

// Lowers ASCII letters only; other bytes, including UTF-8 sequences, pass through unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Only one leading point is removed: ".jpg" and "jpg" both give "jpg".
std::string StripDot(const std::string& ext) {
    return !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
}

// The extension of a file name, without the point ("" when none).
std::string ExtensionOf(const std::string& FileName) {
    // A point before the last separator belongs to a folder name: "dir.v2/file" gives "", and
    // "a/b.tar.gz" gives "gz".
    const size_t slash = FileName.find_last_of("/\\");
    const size_t dot = FileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return FileName.substr(dot + 1);
}

} // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const TGraphicClass& GraphicClass) {
    // Extensions are stored lower case and without the point, so "JPG", ".jpg" and "jpg" all refer
    // to one entry. An empty result is ignored.
    const std::string ext = Lower(StripDot(Extension));
    if (ext.empty()) return;
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (TFileFormat& f : r.Formats) {
        if (f.Extension == ext) {
            f.Description = Description;
            f.GraphicClass = GraphicClass;
            return;
        }
    }
    r.Formats.push_back({ext, Description, GraphicClass});
}

// Class names are compared exactly, so case matters.
void TPicture::UnregisterGraphicClass(const std::string& ClassName) {
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    std::erase_if(r.Formats,
                  [&](const TFileFormat& f) { return f.GraphicClass.Name == ClassName; });
    std::erase_if(r.ClipboardFormats, [&](const auto& f) { return f.second.Name == ClassName; });
}

void TPicture::RegisterClipboardFormat(Word Format, const TGraphicClass& GraphicClass) {
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (auto& f : r.ClipboardFormats)
        if (f.first == Format) {
            f.second = GraphicClass;
            return;
        }
    r.ClipboardFormats.emplace_back(Format, GraphicClass);
}

bool TPicture::SupportsClipboardFormat(Word Format) {
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (const auto& f : r.ClipboardFormats)
        if (f.first == Format) return true;
    return false;
}

std::vector<Word> TPicture::ClipboardFormats() {
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    std::vector<Word> formats;
    for (const auto& f : r.ClipboardFormats)
        formats.push_back(f.first);
    return formats;
}

// The factory is copied out under the lock and called after the lock is released, so the factory
// and the load may use the registry themselves. The graphic is loaded before Attach, so a load
// that throws leaves the held graphic in place.
void TPicture::LoadFromClipboardFormat(Word Format) {
    std::function<std::unique_ptr<TGraphic>()> create;
    {
        TFormatRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.Lock);
        for (const auto& f : r.ClipboardFormats)
            if (f.first == Format) create = f.second.Create;
    }
    if (!create) throw EInvalidGraphic(SUnknownClipboardFormat);
    std::unique_ptr<TGraphic> g = create();
    // During the load the caller's progress handler is used directly; Attach later replaces it
    // with the forwarding one.
    g->OnProgress = OnProgress;
    g->LoadFromClipboardFormat(Format);
    Attach(std::move(g));
    Changed(this);
}

std::vector<TFileFormat> TPicture::FileFormats() {
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    return r.Formats;
}

// The returned pointer points into the registry's vector. It stays valid only until the next
// registration, unregistration or DoneGraphicsModule.
const TGraphicClass* TPicture::FindGraphicClass(const std::string& ClassName) {
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (const TFileFormat& f : r.Formats)
        if (f.GraphicClass.Name == ClassName) return &f.GraphicClass;
    return nullptr;
}

const TGraphicClass* TPicture::FindExtension(const std::string& Extension) {
    const std::string ext = Lower(StripDot(Extension));
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (const TFileFormat& f : r.Formats)
        if (f.Extension == ext) return &f.GraphicClass;
    return nullptr;
}

// Example with bmp and jpg registered: all becomes "*.bmp;*.jpg", followed by "|Bitmaps
// (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg". When no format matches, the result is an empty
// string rather than a lone all-images entry.
std::string GraphicFilter(const std::string& ClassName) {
    std::string all;
    std::string each;
    for (const TFileFormat& f : TPicture::FileFormats()) {
        if (!ClassName.empty() && f.GraphicClass.Name != ClassName) continue;
        const std::string mask = "*." + f.Extension;
        if (!all.empty()) all += ';';
        all += mask;
        each += '|' + f.Description + " (" + mask + ")|" + mask;
    }
    if (all.empty()) return {};
    return "Toutes les images (" + all + ")|" + all + each;
}

std::string GraphicExtension(const std::string& ClassName) {
    for (const TFileFormat& f : TPicture::FileFormats())
        if (f.GraphicClass.Name == ClassName) return f.Extension;
    return {};
}

// With jpg and jpeg both registered for the JPEG class, this gives "*.jpg;*.jpeg".
std::string GraphicFileMask(const std::string& ClassName) {
    std::string mask;
    for (const TFileFormat& f : TPicture::FileFormats()) {
        if (f.GraphicClass.Name != ClassName) continue;
        if (!mask.empty()) mask += ';';
        mask += "*." + f.Extension;
    }
    return mask;
}

namespace {
// Set between InitGraphicsModule and DoneGraphicsModule, so that a program
// that starts again (the tests start the editor several times) registers
// its formats again.
std::atomic<bool> GGraphicsStarted{false};
} // namespace

void InitGraphicsModule() {
    // The exchange makes any later call return at once until DoneGraphicsModule clears the flag.
    if (GGraphicsStarted.exchange(true)) return;
    {
        // Component streams write colours by their identifiers ("clBtnFace").
        RegisterColorIdentFunctions(
            [](const std::string& Ident, std::int32_t& Color) {
                return IdentToColor(Ident, Color);
            },
            [](std::int32_t Color, std::string& Ident) { return ColorToIdent(Color, Ident); });
        // jpg and jpeg map to one class, as do emf and wmf, so FindExtension returns the same
        // factory for either spelling.
        TPicture::RegisterFileFormat("bmp", "Bitmaps", GraphicClassOf<TBitmap>());
        TPicture::RegisterFileFormat("jpg", "JPEG Image File", GraphicClassOf<TJPEGImage>());
        TPicture::RegisterFileFormat("jpeg", "JPEG Image File", GraphicClassOf<TJPEGImage>());
        TPicture::RegisterFileFormat("ico", "Icons", GraphicClassOf<TIcon>());
        TPicture::RegisterFileFormat("emf", "Enhanced Metafiles", GraphicClassOf<TMetafile>());
        TPicture::RegisterFileFormat("wmf", "Metafiles", GraphicClassOf<TMetafile>());
    }
}

// Only the picture registry is emptied; the colour identifier functions stay registered.
void DoneGraphicsModule() {
    GGraphicsStarted = false;
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Formats.clear();
    r.ClipboardFormats.clear();
}

// ---------------------------------------------------------------------------
// TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed(TObject* Sender) {
    if (OnChange) OnChange(this);
}

// Ownership moves here. The graphic's events are replaced by forwarders: OnChange reports this
// picture as the sender, while progress passes the graphic's own sender through.
void TPicture::Attach(std::unique_ptr<TGraphic> g) {
    FGraphic = std::move(g);
    if (!FGraphic) return;
    FGraphic->OnChange = [this](TObject*) { Changed(this); };
    FGraphic->OnProgress = [this](TObject* Sender, TProgressStage Stage, Byte Percent, bool Redraw,
                                  const TRect& R, const std::string& Msg) {
        if (OnProgress) OnProgress(Sender, Stage, Percent, Redraw, R, Msg);
    };
}

void TPicture::SetGraphic(const TGraphic* Value) {
    // Passing the held graphic itself does nothing. Otherwise a fresh object of the same class
    // copies Value through Assign, and the caller keeps ownership of Value.
    if (Value == FGraphic.get() && Value != nullptr) return;
    std::unique_ptr<TGraphic> copy;
    if (Value) {
        copy = Value->NewOfSameClass();
        copy->Assign(Value);
    }
    Attach(std::move(copy));
    Changed(this);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) {
    Attach(std::move(Value));
    Changed(this);
}

// A graphic that is not a bitmap is discarded and replaced, and no OnChange fires.
TBitmap* TPicture::Bitmap() {
    if (auto* b = dynamic_cast<TBitmap*>(FGraphic.get())) return b;
    Attach(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(FGraphic.get());
}

int TPicture::Width() const {
    return FGraphic ? FGraphic->Width() : 0;
}
int TPicture::Height() const {
    return FGraphic ? FGraphic->Height() : 0;
}

// Example: "Photo.JPG" gives the extension "JPG", which FindExtension lowers to "jpg". A name with
// no extension reports "(.)".
void TPicture::LoadFromFile(const std::string& FileName) {
    const std::string ext = ExtensionOf(FileName);
    const TGraphicClass* cls = FindExtension(ext);
    if (cls == nullptr) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
    std::unique_ptr<TGraphic> g = cls->Create();
    g->OnProgress = OnProgress;
    // The file is loaded into the new object first; if the load throws, FGraphic is untouched.
    g->LoadFromFile(FileName);
    Attach(std::move(g));
    Changed(this);
}

// Saving an empty picture writes nothing and creates no file.
void TPicture::SaveToFile(const std::string& FileName) const {
    if (FGraphic) FGraphic->SaveToFile(FileName);
}

// Null empties the picture, and assigning a picture to itself does nothing. Another picture or a
// graphic is copied through SetGraphic; anything else goes to the base, which may call Source's
// AssignTo.
void TPicture::Assign(const TPersistent* Source) {
    if (Source == nullptr) {
        SetGraphic(static_cast<const TGraphic*>(nullptr));
    } else if (auto* p = dynamic_cast<const TPicture*>(Source)) {
        if (p != this) SetGraphic(p->Graphic());
    } else if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
        SetGraphic(g);
    } else {
        TPersistent::Assign(Source);
    }
}

// A picture assigned into a graphic hands over its held graphic; an empty picture falls through to
// the base.
void TPicture::AssignTo(TPersistent* Dest) const {
    if (auto* g = dynamic_cast<TGraphic*>(Dest); g && FGraphic) {
        g->Assign(FGraphic.get());
        return;
    }
    TPersistent::AssignTo(Dest);
}

// A length byte of zero means an empty picture: Attach with null clears the held graphic, and
// OnChange still fires.
void TPicture::ReadData(TStream& Stream) {
    const Byte len = Stream.ReadByte();
    std::string name(len, '\0');
    Stream.ReadBuffer(name.data(), len);
    std::unique_ptr<TGraphic> g;
    if (!name.empty()) {
        if (const TGraphicClass* cls = FindGraphicClass(name)) {
            g = cls->Create();
            g->ReadData(Stream);
        } else {
            // A picture of a class this program does not know is skipped.
            Stream.Seek(0, soEnd);
        }
    }
    Attach(std::move(g));
    Changed(this);
}

void TPicture::WriteData(TStream& Stream) const {
    std::string name = FGraphic ? FGraphic->ClassName() : "";
    // The length prefix is a single byte, so names are cut to 255 characters.
    if (name.size() > 255) name.resize(255);
    Stream.WriteByte(static_cast<std::uint8_t>(name.size()));
    Stream.WriteString(name);
    if (FGraphic) FGraphic->WriteData(Stream);
}

void TGraphic::DefineProperties(TFiler* Filer) {
    Filer->DefineBinaryProperty(
        "Data", [this](TStream& Stream) { ReadData(Stream); },
        [this](TStream& Stream) { WriteData(Stream); }, !Empty());
}

// Unlike TGraphic's version, a held graphic is written even when it is empty.
void TPicture::DefineProperties(TFiler* Filer) {
    Filer->DefineBinaryProperty(
        "Data", [this](TStream& Stream) { ReadData(Stream); },
        [this](TStream& Stream) { WriteData(Stream); }, FGraphic != nullptr);
}
