/*
 * Connects a TClipboard object to the Qt system clipboard. Writes are batched: Open raises a
 * nesting count, the setters fill one pending QMimeData, and the outermost Close hands it to the
 * system clipboard, replacing what was there. Reads go straight to the system clipboard's current
 * data. Images travel as Qt image data and text as Qt text, while custom formats registered by
 * name get numbers from 0xC000 up and travel under a MIME type built from that number.
 */
#include "platform/graphics/Clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThread>

#include <cstring>
#include <mutex>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/QtSupport.h"

namespace {

struct TFormatNames {
    std::mutex Lock;
    std::vector<std::string> Names; // index i is format 0xC000 + i
};

TFormatNames& FormatNames() {
    // Allocated on the heap and never deleted, so the registry stays usable while static objects
    // are being destroyed.
    static TFormatNames* names = new TFormatNames();
    return *names;
}

// Folds only ASCII A–Z, so names with other letters match only byte for byte.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

constexpr Word FirstRegisteredFormat = 0xC000;

// The number becomes four lower-case hex digits, e.g. 0xC00A gives the suffix "c00a".
QString MimeOf(Word format) {
    return QStringLiteral("application/x-quillomark-clipboard-%1")
        .arg(format, 4, 16, QLatin1Char('0'));
}

// Throws EClipboardException unless the application is a QGuiApplication and the caller runs on
// its thread, which is where Qt allows clipboard use.
QClipboard* SystemClipboard() {
    try {
        EnsureGuiApplication();
    } catch (...) {
        throw EClipboardException(SCannotOpenClipboard);
    }
    if (QGuiApplication::instance() == nullptr ||
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw EClipboardException(SCannotOpenClipboard);
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        throw EClipboardException(SCannotOpenClipboard);
    QClipboard* c = QGuiApplication::clipboard();
    if (c == nullptr) throw EClipboardException(SCannotOpenClipboard);
    return c;
}

// ToBGRA yields packed rows of Width*4 bytes, but QImage scanlines may be padded, so each row is
// copied separately. The fourth byte of every pixel is then forced to 255, as Format_RGB32
// requires.
QImage ToQImage(const TBitmap& b) {
    std::vector<Byte> bgra = b.ToBGRA();
    QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
    for (int y = 0; y < b.Height(); ++y) {
        auto* row = reinterpret_cast<Byte*>(img.scanLine(y));
        std::memcpy(row, bgra.data() + static_cast<size_t>(y) * b.Width() * 4,
                    static_cast<size_t>(b.Width()) * 4);
        for (int x = 0; x < b.Width(); ++x)
            row[4 * x + 3] = 255;
    }
    return img;
}

void FromQImage(const QImage& source, TBitmap& b) {
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    if (img.isNull()) throw EInvalidGraphic(SUnknownClipboardFormat);
    TDibImage dib;
    dib.Width = img.width();
    dib.Height = img.height();
    dib.PixelFormat = pfDevice;
    // The size is checked before Bits is allocated.
    if (dib.Width > MaxBitmapSide || dib.Height > MaxBitmapSide)
        throw EInvalidGraphic(SInvalidBitmap);
    dib.Bits.resize(static_cast<size_t>(dib.Stride()) * dib.Height);
    for (int y = 0; y < dib.Height; ++y) {
        Byte* d = dib.Row(y);
        std::memcpy(d, img.constScanLine(y), static_cast<size_t>(dib.Width) * 4);
        for (int x = 0; x < dib.Width; ++x)
            d[4 * x + 3] = 255;
    }
    b.SetImage(std::move(dib));
}

} // namespace

// Names match case-insensitively, so registering "Foo" then "FOO" gives 0xC000 both times, and the
// next new name gets 0xC001. Returns 0 for an empty name or once 0x3FFF names exist, which keeps
// numbers within 0xC000–0xFFFE.
Word RegisterClipboardFormat(const std::string& Name) {
    if (Name.empty()) return 0;
    TFormatNames& f = FormatNames();
    std::lock_guard<std::mutex> guard(f.Lock);
    for (size_t i = 0; i < f.Names.size(); ++i)
        if (SameText(f.Names[i], Name)) return static_cast<Word>(FirstRegisteredFormat + i);
    if (f.Names.size() >= 0x3FFF) return 0;
    f.Names.push_back(Name);
    return static_cast<Word>(FirstRegisteredFormat + f.Names.size() - 1);
}

std::string GetClipboardFormatName(Word Format) {
    TFormatNames& f = FormatNames();
    std::lock_guard<std::mutex> guard(f.Lock);
    // Numbers below 0xC000 and numbers not yet given out both yield an empty name.
    if (Format < FirstRegisteredFormat) return {};
    const size_t i = Format - FirstRegisteredFormat;
    return i < f.Names.size() ? f.Names[i] : std::string();
}

struct TClipboard::TState {
    // Depth of nested Open calls; content is published only when it drops back to 0.
    int OpenCount = 0;
    // The content being built in the open session (nullptr: nothing written yet).
    std::unique_ptr<QMimeData> Pending;
};

TClipboard::TClipboard() : FState(std::make_unique<TState>()) {}
TClipboard::~TClipboard() = default;

void TClipboard::Open() {
    SystemClipboard();
    ++FState->OpenCount;
}

void TClipboard::Close() {
    // Extra Close calls are ignored. On the last one, setMimeData takes ownership of the released
    // data, which leaves Pending null for the next session. A session with nothing written leaves
    // the clipboard untouched.
    if (FState->OpenCount == 0) return;
    if (--FState->OpenCount > 0) return;
    if (FState->Pending) SystemClipboard()->setMimeData(FState->Pending.release());
}

void TClipboard::Clear() {
    Open();
    // Replaces anything written earlier in an enclosing session, so its Close publishes empty
    // content.
    FState->Pending = std::make_unique<QMimeData>();
    Close();
}

bool TClipboard::HasFormat(Word Format) {
    const QMimeData* m = SystemClipboard()->mimeData();
    if (m == nullptr) return false;
    // Built-in formats map to Qt's image and text checks. Any other number must be in the
    // registered range and present under its MIME type.
    switch (Format) {
    case CF_BITMAP:
    case CF_DIB:
        return m->hasImage();
    case CF_TEXT:
    case CF_UNICODETEXT:
        return m->hasText();
    default:
        return Format >= FirstRegisteredFormat && m->hasFormat(MimeOf(Format));
    }
}

namespace {
QMimeData& Session(std::unique_ptr<QMimeData>& pending) {
    // Created on first write, so several setters in one session add to the same QMimeData.
    if (!pending) pending = std::make_unique<QMimeData>();
    return *pending;
}
} // namespace

void TClipboard::Assign(const TPersistent* Source) {
    const TGraphic* g = dynamic_cast<const TGraphic*>(Source);
    if (auto* p = dynamic_cast<const TPicture*>(Source)) g = p->Graphic();
    if (g == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    // Any graphic other than a bitmap is converted to one before it becomes image data.
    TBitmap bmp;
    if (auto* b = dynamic_cast<const TBitmap*>(g))
        bmp.Assign(b);
    else
        bmp.Assign(g);
    Open();
    try {
        Session(FState->Pending).setImageData(ToQImage(bmp));
    } catch (...) {
        // Restores the nesting count before rethrowing if the conversion fails.
        Close();
        throw;
    }
    Close();
}

void TClipboard::AssignTo(TPersistent* Dest) const {
    auto* p = dynamic_cast<TPicture*>(Dest);
    TBitmap* b = dynamic_cast<TBitmap*>(Dest);
    if (p == nullptr && b == nullptr) {
        TPersistent::AssignTo(Dest);
        return;
    }
    const QMimeData* m = SystemClipboard()->mimeData();
    // A picture class's own format first (a GIF keeps its frames), then
    // the bitmap.
    for (Word f : TPicture::ClipboardFormats()) {
        if (m == nullptr || !m->hasFormat(MimeOf(f))) continue;
        // A picture loads the first of its class formats that is present. A bitmap uses such a
        // format only when no plain image is offered; otherwise the loop breaks to the image path
        // below.
        if (p != nullptr) {
            p->LoadFromClipboardFormat(f);
        } else if (!m->hasImage()) {
            TPicture picture;
            picture.LoadFromClipboardFormat(f);
            b->Assign(picture.Graphic());
        } else {
            break;
        }
        return;
    }
    if (m == nullptr || !m->hasImage()) throw EInvalidGraphic(SUnknownClipboardFormat);
    // For a picture, the image is decoded into its bitmap.
    FromQImage(qvariant_cast<QImage>(m->imageData()), p != nullptr ? *p->Bitmap() : *b);
}

std::string TClipboard::AsText() {
    const QByteArray utf8 = SystemClipboard()->text().toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void TClipboard::SetAsText(const std::string& Value) {
    Open();
    Session(FState->Pending)
        .setText(QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size())));
    Close();
}

// Only numbers given out by RegisterClipboardFormat are accepted.
void TClipboard::SetBuffer(Word Format, const std::vector<Byte>& Data) {
    if (Format < FirstRegisteredFormat || GetClipboardFormatName(Format).empty())
        throw EClipboardException(SUnknownClipboardFormat);
    Open();
    Session(FState->Pending)
        .setData(MimeOf(Format), QByteArray(reinterpret_cast<const char*>(Data.data()),
                                            static_cast<qsizetype>(Data.size())));
    Close();
}

std::vector<Byte> TClipboard::GetBuffer(Word Format) {
    const QMimeData* m = SystemClipboard()->mimeData();
    // An unknown or absent format returns an empty vector, the same as a present but empty buffer.
    if (m == nullptr || Format < FirstRegisteredFormat || !m->hasFormat(MimeOf(Format))) return {};
    const QByteArray a = m->data(MimeOf(Format));
    return std::vector<Byte>(a.begin(), a.end());
}

TClipboard* Clipboard() {
    // One shared instance, created on first call and never deleted.
    static TClipboard* clipboard = new TClipboard();
    return clipboard;
}
