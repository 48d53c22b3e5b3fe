/*
 * Keeps the GIF block tree: items and owning lists of items, the logical screen header, and frames
 * holding one colour index per pixel with a local colour map, extensions and drawing caches. Lists
 * own raw item pointers and free them, while an item destroyed directly calls Unlink on its list;
 * the list's FReleasing flag tells Unlink to skip the search while the list is freeing items
 * itself. A frame's geometry passes through SetBounds, which checks the 16-bit limits, remakes the
 * pixel buffer when the size changes and widens the logical screen. Assign sends other frames to
 * AssignFrame, bitmaps to AssignBitmap and other graphics to AssignGraphic, which turns them into
 * a bitmap and hands that to AssignBitmap. AssignBitmap clears the frame, sizes it, then fills the
 * pixels from indexed rows or through colour reduction, and may add a mask of the source's
 * transparent pixels.
 */
#include "gif/GifItems.h"

#include <algorithm>
#include <cstring>

#include "gif/ColorReduction.h"
#include "gif/GifExtensions.h"
#include "gif/GifImage.h"
#include "platform/base/Format.h"
#include "platform/classes/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Palette.h"

// ---------------------------------------------------------------------- item

void TGIFItem::Warning(TGIFSeverity Severity, const std::string& Message) const {
    // The image is told which item warned; an item made for no image drops the warning.
    if (FImage) FImage->Warning(const_cast<TGIFItem*>(this), Severity, Message);
}

void TGIFItem::SaveToFile(const std::string& FileName) {
    // The stream lives only for this call, so the file is released when SaveToStream returns or
    // throws.
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

void TGIFItem::LoadFromFile(const std::string& FileName) {
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

// ---------------------------------------------------------------------- list

namespace {
// Marked noreturn so each index check reads as one guarded call.
[[noreturn]] void ListIndexError(int Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}
} // namespace

TGIFList::~TGIFList() {
    Clear();
}

TGIFItem* TGIFList::Items(int Index) const {
    if (Index < 0 || Index >= ItemCount()) ListIndexError(Index);
    return FItems[std::size_t(Index)];
}

int TGIFList::IndexOf(const TGIFItem* Item) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == Item) return int(i);
    return -1;
}

// The pointer is stored before release: if push_back throws, the unique_ptr still owns the item
// and frees it.
int TGIFList::AppendItem(std::unique_ptr<TGIFItem> Item) {
    FItems.push_back(Item.get());
    Item.release();
    return ItemCount() - 1;
}

void TGIFList::InsertItem(int Index, std::unique_ptr<TGIFItem> Item) {
    // Index may equal ItemCount, which appends; the same store-then-release order keeps a failed
    // insert from leaking.
    if (Index < 0 || Index > ItemCount()) ListIndexError(Index);
    FItems.insert(FItems.begin() + Index, Item.get());
    Item.release();
}

void TGIFList::Delete(int Index) {
    if (Index < 0 || Index >= ItemCount()) ListIndexError(Index);
    // Out of the list first: the item's destructor looks for itself there.
    TGIFItem* Item = FItems[std::size_t(Index)];
    FItems.erase(FItems.begin() + Index);
    // With the flag set, the destructor's Unlink returns at once; the TDone guard clears the flag
    // when delete returns or throws.
    FReleasing = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FReleasing};
    delete Item;
}

// Items are split in list order before anything changes, so a throwing Drop leaves the list as it
// was; for A, B, C, D with B and D dropped, the list becomes A, C and B then D are freed.
void TGIFList::DeleteWhere(const std::function<bool(TGIFItem*)>& Drop) {
    std::vector<TGIFItem*> kept, dropped;
    kept.reserve(FItems.size());
    for (TGIFItem* Item : FItems)
        (Drop(Item) ? dropped : kept).push_back(Item);
    if (dropped.empty()) return;
    FItems.swap(kept);
    FReleasing = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FReleasing};
    for (TGIFItem* Item : dropped)
        delete Item;
}

// An item not in the list is not adopted: the caller gets nullptr and the pointer keeps its old
// owner.
std::unique_ptr<TGIFItem> TGIFList::Extract(TGIFItem* Item) {
    const int Index = IndexOf(Item);
    if (Index < 0) return nullptr;
    FItems.erase(FItems.begin() + Index);
    return std::unique_ptr<TGIFItem>(Item);
}

// Called from item destructors; does nothing while this list frees items itself or when the item
// is not held.
void TGIFList::Unlink(const TGIFItem* Item) {
    if (FReleasing) return;
    const int Index = IndexOf(Item);
    if (Index >= 0) FItems.erase(FItems.begin() + Index);
}

void TGIFList::Clear() {
    // Freed in list order; taking the whole list first keeps this linear for
    // files with very many blocks.
    std::vector<TGIFItem*> Items;
    Items.swap(FItems);
    // FItems is already empty here, so any Unlink a destructor makes searches nothing.
    for (TGIFItem* Item : Items)
        delete Item;
}

// Equal indices return before any check; NewIndex is a position in the list after removal, so with
// four items MoveItem(0, 3) puts the first item last.
void TGIFList::MoveItem(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    if (NewIndex < 0 || NewIndex >= ItemCount()) ListIndexError(NewIndex);
    if (CurIndex < 0 || CurIndex >= ItemCount()) ListIndexError(CurIndex);
    TGIFItem* Item = FItems[std::size_t(CurIndex)];
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, Item);
}

void TGIFList::Warning(TGIFSeverity Severity, const std::string& Message) const {
    if (FImage) FImage->Warning(const_cast<TGIFList*>(this), Severity, Message);
}

void TGIFList::SaveToStream(TStream& Stream) {
    for (TGIFItem* Item : FItems)
        Item->SaveToStream(Stream);
}

TGIFSubImage* TGIFImageList::FrameAt(int Index) const {
    // The cast is unchecked: the item at Index is taken to be a frame.
    return static_cast<TGIFSubImage*>(Items(Index));
}

// The list reports to the frame's image, or to none when no frame is given.
TGIFExtensionList::TGIFExtensionList(TGIFSubImage* SubImage)
    : TGIFList(SubImage ? SubImage->Image() : nullptr), FSubImage(SubImage) {}

TGIFExtension* TGIFExtensionList::ExtensionAt(int Index) const {
    return static_cast<TGIFExtension*>(Items(Index));
}

// -------------------------------------------------------------------- header

TGIFHeader::TGIFHeader(TGIFImage* GIFImage)
    : TGIFItem(GIFImage), FColorMap(std::make_unique<TGIFGlobalColorMap>(this)) {}

TGIFHeader::~TGIFHeader() = default;

void TGIFHeader::Clear() {
    FColorMap->Clear();
    FDescriptor = TLogicalScreenDescriptor();
}

void TGIFHeader::Assign(const TPersistent* Source) {
    if (Source == this) return;
    // Another header brings both its map and its descriptor; a bare colour map resets the
    // descriptor to zero first.
    if (auto* Header = dynamic_cast<const TGIFHeader*>(Source)) {
        FColorMap->Assign(&Header->ColorMap());
        FDescriptor = Header->FDescriptor;
        return;
    }
    if (auto* Map = dynamic_cast<const TGIFColorMap*>(Source)) {
        Clear();
        FColorMap->Assign(Map);
        return;
    }
    TGIFItem::Assign(Source);
}

TGIFVersion TGIFHeader::Version() const {
    // The 89a signature is needed once the sort flag or a non-zero aspect ratio must be written.
    return (FColorMap->Sorted() || FDescriptor.AspectRatio != 0) ? gv89a : gv87a;
}

// The resolution and table-size fields take the largest value among the global map and every
// frame's local map; for a 16-colour global map and an 8-bit frame, Resolution = max(3, 7) = 7 and
// Bits = 8, giving 7 << 4 and a size field of 7.
void TGIFHeader::Prepare() {
    int Resolution = FColorMap->BitsPerPixel() - 1;
    int Bits = FColorMap->BitsPerPixel();
    if (FImage) {
        const TGIFImageList& Frames = FImage->Images();
        for (int i = 0; i < Frames.ItemCount(); ++i) {
            const TGIFSubImage* Frame = Frames.FrameAt(i);
            Resolution = std::max(Resolution, Frame->ColorResolution());
            Bits = std::max(Bits, Frame->BitsPerPixel());
        }
    }
    Byte Packed = 0;
    // The global table flag, and with it the sort flag, is set only when the global map has
    // entries.
    if (FColorMap->Count() > 0) {
        Packed |= lsdGlobalColorTable;
        if (FColorMap->Sorted()) Packed |= lsdColorTableSorted;
    }
    Packed |= Byte((Resolution << 4) & lsdColorResolution);
    Packed |= Byte((Bits - 1) & lsdColorTableSize);
    FDescriptor.PackedFields = Packed;
}

TColor TGIFHeader::BackgroundColor() const {
    return FColorMap->Colors(FDescriptor.BackgroundColorIndex);
}

// --------------------------------------------------------------------- frame

TGIFSubImage::TGIFSubImage(TGIFImage* GIFImage)
    : TGIFItem(GIFImage), FColorMap(std::make_unique<TGIFLocalColorMap>(this)),
      FExtensions(std::make_unique<TGIFExtensionList>(this)) {}

// Clear frees the extensions before the frame leaves its image's list.
TGIFSubImage::~TGIFSubImage() {
    Clear();
    if (FImage) FImage->Images().Unlink(this);
}

// FreeMask also marks the mask as needed again, so the next HasMask can rebuild it.
void TGIFSubImage::DropCaches() {
    FBitmap.reset();
    FreeMask();
}

void TGIFSubImage::Clear() {
    FExtensions->Clear();
    // The control-extension pointer and the transparency flag are reset together with the
    // extensions they describe.
    FGCE = nullptr;
    FTransparent = false;
    FColorMap->Clear();
    FreeImage();
    FDescriptor = TImageDescriptor();
    DropCaches();
    FreePalette();
}

TGIFVersion TGIFSubImage::Version() const {
    return (FColorMap->Sorted() || FExtensions->ItemCount() > 0) ? gv89a : gv87a;
}

void TGIFSubImage::NewImage() {
    // The product is taken in 64 bits, since 65535 * 65535 overflows int; for a 100x100 frame
    // cropped to 10x10, the capacity of 10000 exceeds 100 and a fresh 100-byte buffer is swapped
    // in.
    const std::int64_t Size = std::int64_t(Width()) * Height();
    if (Size > GIFMaxFramePixels) RaiseGIFError(sGIFInvalidDimensions);
    // A frame made smaller (a crop) gives back what it no longer holds.
    if (FData.capacity() > std::size_t(Size))
        TPictureBytes(std::size_t(Size), 0).swap(FData);
    else
        FData.assign(std::size_t(Size), 0);
}

void TGIFSubImage::FreeImage() {
    FData.clear();
    // clear alone keeps the allocation; shrink_to_fit asks for it to be given back.
    FData.shrink_to_fit();
}

void TGIFSubImage::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Every field is a 16-bit value of the Image Descriptor, and the frame
    // must also fit a 16-bit logical screen.
    if (ALeft < 0 || ATop < 0 || AWidth < 0 || AHeight < 0 ||
        ALeft + std::int64_t(AWidth) > 0xFFFF || ATop + std::int64_t(AHeight) > 0xFFFF)
        RaiseGIFError(sGIFInvalidDimensions);
    // Every check comes before any field changes, so a refused call leaves the frame untouched;
    // Left 65000 with Width 600 reaches 65600 and is refused.
    if (std::int64_t(AWidth) * AHeight > GIFMaxFramePixels) RaiseGIFError(sGIFInvalidDimensions);
    // Taken before the fields are overwritten. A move keeps pixels and caches, while a new width
    // or height gives a zeroed buffer and loses the old pixels.
    const bool SizeChanged = AWidth != Width() || AHeight != Height();
    FDescriptor.Left = Word(ALeft);
    FDescriptor.Top = Word(ATop);
    FDescriptor.Width = Word(AWidth);
    FDescriptor.Height = Word(AHeight);
    if (SizeChanged) {
        DropCaches();
        NewImage();
    }
    // Runs on moves too, since a frame can leave the screen by moving alone.
    GrowScreen();
}

void TGIFSubImage::GrowScreen() {
    if (!FImage) return;
    TGIFHeader& Header = FImage->Header();
    // Files may place a frame partly beyond 65535; the screen stops there.
    const int Right = std::min(Left() + Width(), 0xFFFF);
    const int Bottom = std::min(Top() + Height(), 0xFFFF);
    bool Warned = false;
    // A side grows to take the frame in; growing a side that was set warns.
    auto Grow = [&](int End, int Side, void (TGIFHeader::*SetSide)(int), const char* TooSmall) {
        // The screen never shrinks. A side of 0 counts as unset and grows without a warning: a 0x0
        // screen and a 100x50 frame give a 100x50 screen silently, while an 80-wide screen warns.
        if (End <= Side) return;
        (Header.*SetSide)(End);
        if (Side > 0) {
            Warning(gsWarning, TooSmall);
            Warned = true;
        }
    };
    Grow(Right, Header.Width(), &TGIFHeader::SetWidth, sGIFWidthTooSmall);
    Grow(Bottom, Header.Height(), &TGIFHeader::SetHeight, sGIFHeightTooSmall);
    // The general bad-size warning follows once, after both sides have been checked.
    if (Warned) Warning(gsWarning, sGIFScreenBadSize);
}

void TGIFSubImage::SetLeft(int Value) {
    SetBounds(Value, Top(), Width(), Height());
}
void TGIFSubImage::SetTop(int Value) {
    SetBounds(Left(), Value, Width(), Height());
}
void TGIFSubImage::SetWidth(int Value) {
    SetBounds(Left(), Top(), Value, Height());
}
void TGIFSubImage::SetHeight(int Value) {
    SetBounds(Left(), Top(), Width(), Value);
}

int TGIFSubImage::GetDescriptorField(int Field) const {
    switch (Field) {
    case 1:
        return Left();
    case 2:
        return Top();
    case 3:
        return Width();
    case 4:
        return Height();
    default:
        return 0;
    }
}

void TGIFSubImage::SetInterlaceFlag(bool Value) {
    // Only the interlace bit changes; the other packed bits are kept.
    if (Value)
        FDescriptor.PackedFields |= idInterlaced;
    else
        FDescriptor.PackedFields &= Byte(~idInterlaced);
}

TGIFColorMap& TGIFSubImage::ActiveColorMap() {
    if (FColorMap->Count() > 0) return *FColorMap;
    if (FImage && FImage->GlobalColorMap().Count() > 0) return FImage->GlobalColorMap();
    return *FColorMap;
}

const TGIFColorMap& TGIFSubImage::ActiveColorMap() const {
    // The non-const version only chooses a map and changes nothing.
    return const_cast<TGIFSubImage*>(this)->ActiveColorMap();
}

Byte* TGIFSubImage::ScanLine(int Y) {
    if (Y < 0 || Y >= Height()) RaiseGIFError(sGIFBadPixelCoordinates);
    // A frame with a size but no buffer gets a zeroed one here, so reading a pixel can allocate.
    if (FData.empty()) {
        if (Width() == 0 || Height() == 0) RaiseGIFError(sGIFImageEmpty);
        NewImage();
    }
    // The offset is computed in size_t; for width 10, row 3 starts at byte 30.
    return FData.data() + std::size_t(Y) * Width();
}

Byte TGIFSubImage::Pixels(int X, int Y) {
    // X is checked here, Y in ScanLine.
    if (X < 0 || X >= Width()) RaiseGIFError(sGIFBadPixelCoordinates);
    return ScanLine(Y)[X];
}

void TGIFSubImage::SetPixels(int X, int Y, Byte Value) {
    if (X < 0 || X >= Width()) RaiseGIFError(sGIFBadPixelCoordinates);
    ScanLine(Y)[X] = Value;
    // The rendered bitmap and the mask no longer match the pixels, so both are dropped.
    DropCaches();
}

int TGIFSubImage::Index() const {
    return FImage ? FImage->Images().IndexOf(this) : -1;
}

TPalette TGIFSubImage::Palette() {
    // A palette made here is kept in FPalette, so later calls return it from the second test.
    if (FBitmap && !FBitmap->Palette().Empty()) return FBitmap->Palette();
    if (!FPalette.Empty()) return FPalette;
    if (FImage && FImage->DoDither()) {
        FPalette = WebPalette();
        return FPalette;
    }
    if (FColorMap->Count() > 0) {
        FPalette = FColorMap->ExportPalette();
        return FPalette;
    }
    return FImage ? FImage->Palette() : TPalette();
}

void TGIFSubImage::SetPalette(const TPalette& Value) {
    // Only a cached bitmap drawn with another palette is dropped, and only then is the image
    // marked and notified.
    if (Value == FPalette) return;
    FPalette = Value;
    if (FBitmap && !(FBitmap->Palette() == Value)) {
        FBitmap.reset();
        if (FImage) {
            FImage->SetPaletteModified(true);
            FImage->NotifyChanged();
        }
    }
}

void TGIFSubImage::SetCachedBitmap(std::unique_ptr<TBitmap> Value) {
    FBitmap = std::move(Value);
}

TBitmap* TGIFSubImage::NewBitmap() {
    FBitmap = std::make_unique<TBitmap>();
    return FBitmap.get();
}

void TGIFSubImage::FreeBitmap() {
    FBitmap.reset();
}

void TGIFSubImage::SetMask(std::unique_ptr<TBitmap> Value, bool FromSource) {
    FMask = std::move(Value);
    // A mask set from outside is final: HasMask will not render again for it.
    FNeedMask = false;
    FMaskFromSource = FromSource;
}

void TGIFSubImage::FreeMask() {
    FMask.reset();
    FNeedMask = true;
    FMaskFromSource = false;
}

// Rows are cleared before bits are set, (Width + 7) / 8 bytes each. Bits run from the high bit: x
// = 10 sets 0x80 >> 2 = 0x20 in byte 1.
std::unique_ptr<TBitmap> MakeGIFMask(int Width, int Height,
                                     const std::function<bool(int X, int Y)>& Clear) {
    auto mask = std::make_unique<TBitmap>(Width, Height, pf1bit);
    mask->SetPalette(MonochromePalette());
    for (int y = 0; y < Height; ++y) {
        Byte* row = mask->ScanLine(y);
        std::memset(row, 0, std::size_t((Width + 7) / 8));
        for (int x = 0; x < Width; ++x)
            if (Clear(x, y)) row[x >> 3] |= Byte(0x80 >> (x & 7));
    }
    return mask;
}

bool TGIFSubImage::HasMask() {
    // Only a transparent frame whose mask is still pending drops its bitmap, so RenderedBitmap
    // renders anew; the answer is whether a mask exists afterwards.
    if (FNeedMask && FTransparent) {
        FBitmap.reset();
        RenderedBitmap();
    }
    return FMask != nullptr;
}

// ----------------------------------------------------------- frame assignment

void TGIFSubImage::Assign(const TPersistent* Source) {
    if (Source == this) return;
    if (Source == nullptr) {
        Clear();
        return;
    }
    // Frames and bitmaps are tested before the general graphic case, so they take their own paths;
    // a picture passes its graphic back through Assign.
    if (auto* Frame = dynamic_cast<const TGIFSubImage*>(Source)) {
        AssignFrame(*Frame);
        return;
    }
    if (auto* Bitmap = dynamic_cast<const TBitmap*>(Source)) {
        AssignBitmap(*Bitmap);
        return;
    }
    if (auto* Picture = dynamic_cast<const TPicture*>(Source)) {
        Assign(Picture->Graphic());
        return;
    }
    if (auto* Graphic = dynamic_cast<const TGraphic*>(Source)) {
        AssignGraphic(*Graphic);
        return;
    }
    TGIFItem::Assign(Source);
}

void TGIFSubImage::AssignGraphic(const TGraphic& Source) {
    auto* graphic = const_cast<TGraphic*>(&Source);
    const int w = Source.Width(), h = Source.Height();
    TBitmap temp;
    try {
        temp.Assign(graphic);
    } catch (const EConvertError&) {
        temp.SetSize(w, h);
        temp.SetPixelFormat(pf24bit);
        temp.Canvas()->Draw(0, 0, graphic);
    }
    std::unique_ptr<TBitmap> mask;
    if (dynamic_cast<const TIcon*>(graphic) != nullptr && temp.PixelFormat() == pf32bit) {
        // The icon's own mask: its clear pixels.
        mask = MakeGIFMask(temp.Width(), temp.Height(), [&](int x, int y) {
            // The fourth byte of each 32-bit pixel is alpha: 127 is clear, 128 opaque.
            return temp.ScanLine(y)[std::size_t(x) * 4 + 3] < 128;
        });
    } else if (dynamic_cast<const TMetafile*>(graphic) != nullptr && w > 0 && h > 0) {
        // What the metafile leaves undrawn: drawn over black and over
        // white, those pixels keep the two backgrounds.
        TBitmap black(w, h, pf24bit), white(w, h, pf24bit);
        for (TBitmap* b : {&black, &white}) {
            b->Canvas()->Brush()->SetColor(b == &black ? clBlack : clWhite);
            b->Canvas()->FillRect({0, 0, w, h});
            b->Canvas()->Draw(0, 0, graphic);
        }
        mask = MakeGIFMask(
            w, h, [&](int x, int y) { return black.PixelColor(x, y) != white.PixelColor(x, y); });
    }
    // AssignBitmap clears the frame, mask included, so the graphic's mask is set only afterwards.
    // It replaces any mask taken from the bitmap, and it is dropped when its size differs from the
    // frame's.
    AssignBitmap(temp);
    if (mask && !Empty() && mask->Width() == Width() && mask->Height() == Height())
        SetMask(std::move(mask), true);
}

void TGIFSubImage::AssignFrame(const TGIFSubImage& Source) {
    Clear();
    if (Source.Empty()) return;
    FDescriptor = Source.FDescriptor;
    // The copied position may lie outside this image's screen, which grows to take it in.
    GrowScreen();
    FTransparent = Source.FTransparent;
    FData = Source.FData;
    FColorMap->Assign(Source.FColorMap.get());
    TMemoryStream Stream;
    // The source's extensions are written out and read back as new blocks; the image separator
    // after them is where the reading stops.
    const_cast<TGIFExtensionList&>(*Source.FExtensions).SaveToStream(Stream);
    Stream.WriteByte(bsImageSeparator);
    Stream.SetPosition(0);
    FExtensions->LoadFromStream(Stream, this);
    // The cached bitmap is copied so the two frames share nothing; the mask is not copied and
    // stays pending from Clear.
    if (Source.FBitmap) {
        FBitmap = std::make_unique<TBitmap>();
        FBitmap->Assign(Source.FBitmap.get());
    }
}

namespace {

// A small memo of the last colours met: pictures repeat neighbouring colours
// so often that this saves most colour-table searches.
class TColorRing {
public:
    // Searches the slots backward from the last hit, newest first, at most Size of them; FValid
    // keeps the zeroed starting slots from matching colour 0.
    int Find(TColor Color) {
        for (int n = 0, i = FLast; n < Size; ++n, i = (i + Size - 1) % Size)
            if (FValid[i] && FColors[i] == Color) {
                FLast = i;
                return FIndices[i];
            }
        return -1;
    }
    void Store(TColor Color, int Index) {
        // FNext starts at Size - 1, so the first colour goes to slot 0 and the ninth overwrites
        // it.
        FNext = (FNext + 1) % Size;
        FColors[FNext] = Color;
        FIndices[FNext] = Index;
        FValid[FNext] = true;
        FLast = FNext;
    }

private:
    static constexpr int Size = 8;
    TColor FColors[Size] = {};
    int FIndices[Size] = {};
    bool FValid[Size] = {};
    int FLast = 0;
    int FNext = Size - 1;
};

} // namespace

void TGIFSubImage::AssignPixels(const TBitmap& Source) {
    const TPixelFormat Format = Source.PixelFormat();
    // Only indexed formats: the indices are taken as they are, never reduced.
    if (Format != pf1bit && Format != pf4bit && Format != pf8bit)
        RaiseGIFError(sGIFUnsupportedPixelFormat);
    AssignBitmap(Source, false);
}

void TGIFSubImage::AssignBitmap(const TBitmap& Source, bool KeepBitmap) {
    Clear();
    if (Source.Empty()) return;
    // Clear zeroed the size, so this always makes a fresh zeroed buffer of Width * Height bytes.
    SetBounds(0, 0, Source.Width(), Source.Height());

    const TBitmap* Bitmap = &Source;
    std::unique_ptr<TBitmap> Reduced;
    const TPixelFormat Format = Source.PixelFormat();
    if (Format == pf1bit || Format == pf4bit || Format == pf8bit) {
        if (KeepBitmap) {
            FBitmap = std::make_unique<TBitmap>();
            FBitmap->Assign(&Source);
            Bitmap = FBitmap.get();
        }
    } else {
        // A frame made for no image reduces to the web cube by nearest colour in 8 bits.
        const TGIFReductionMethod Method = FImage ? FImage->ReductionMethod() : rdmWebCube;
        const TGIFDitherKernel Dither = FImage ? FImage->DitherKernel() : dkNearestColor;
        const int Bits = FImage ? FImage->ReductionColorBits() : 8;
        Reduced = ReduceBitmapColors(Source, Method, Dither, Bits, nullptr);
        // The reduction answers an empty bitmap for a method, kernel or
        // palette it cannot use; a frame cannot be made from that.
        if (!Reduced || Reduced->Empty() || Reduced->Width() != Width() ||
            Reduced->Height() != Height())
            RaiseGIFError(sGIFInvalidReduction);
        Bitmap = Reduced.get();
    }

    const int W = Width(), H = Height();
    const TPixelFormat BitmapFormat = Bitmap->PixelFormat();
    if (BitmapFormat == pf1bit || BitmapFormat == pf4bit || BitmapFormat == pf8bit) {
        FColorMap->ImportPalette(Bitmap->Palette());
        const int MaxIndex = FColorMap->Count();
        for (int y = 0; y < H; ++y) {
            const Byte* Row = Bitmap->ScanLine(y);
            Byte* Out = FData.data() + std::size_t(y) * W;
            // An index beyond a short colour table would make a file no
            // decoder agrees on; it shows entry 0 instead.
            if (BitmapFormat == pf8bit) {
                // Only a 256-entry map holds every byte value, so only then are rows copied whole;
                // with a 16-entry map, index 20 becomes 0.
                if (MaxIndex >= 256) {
                    std::memcpy(Out, Row, std::size_t(W));
                } else {
                    for (int x = 0; x < W; ++x)
                        Out[x] = Row[x] < MaxIndex ? Row[x] : 0;
                }
            } else {
                for (int x = 0; x < W; ++x) {
                    Byte v;
                    // In 1-bit rows x = 9 is bit 6 of byte 1; in 4-bit rows an even x is the high
                    // nibble, so x = 5 is the low nibble of byte 2.
                    if (BitmapFormat == pf1bit)
                        v = (Row[x >> 3] >> (7 - (x & 7))) & 1;
                    else
                        v = (x & 1) ? (Row[x >> 1] & 0x0F) : (Row[x >> 1] >> 4);
                    Out[x] = v < MaxIndex ? v : 0;
                }
            }
            // Progress every 32 rows; with H = 200, row 96 reports 48 percent.
            if (FImage && (y % 32) == 0)
                FImage->ReportProgress(psRunning, int(std::int64_t(y) * 100 / H), sGIFConverting);
        }
    } else {
        // Anything but 24 bits is read as 4 bytes per pixel; formats other than 24-bit, 32-bit and
        // device are refused.
        const int BytesPerPixel = BitmapFormat == pf24bit ? 3 : 4;
        if (BitmapFormat != pf24bit && BitmapFormat != pf32bit && BitmapFormat != pfDevice)
            RaiseGIFError(sGIFUnsupportedPixelFormat);
        TColorRing Ring;
        for (int y = 0; y < H; ++y) {
            const Byte* Row = Bitmap->ScanLine(y);
            Byte* Out = FData.data() + std::size_t(y) * W;
            for (int x = 0; x < W; ++x) {
                const Byte* p = Row + std::size_t(x) * BytesPerPixel;
                // Pixels are stored blue, green, red: bytes 0x10, 0x20, 0x30 give the colour
                // 0x102030, red in the low byte.
                const TColor Color = TColor(p[2] | (p[1] << 8) | (p[0] << 16));
                int Index = Ring.Find(Color);
                if (Index < 0) {
                    Index = FColorMap->AddUnique(Color);
                    Ring.Store(Color, Index);
                }
                Out[x] = Byte(Index);
            }
            if (FImage && (y % 32) == 0)
                FImage->ReportProgress(psRunning, int(std::int64_t(y) * 100 / H), sGIFConverting);
        }
    }
    if (Source.Transparent()) {
        // The pixels of the bitmap's transparent colour.
        const TColor clear = ColorToRGB(Source.TransparentColor()) & 0xFFFFFF;
        SetMask(MakeGIFMask(W, H,
                            [&](int x, int y) {
                                return (ColorToRGB(Source.PixelColor(x, y)) & 0xFFFFFF) == clear;
                            }),
                true);
    }
}

void TGIFSubImage::AssignTo(TPersistent* Dest) const {
    if (auto* Bitmap = dynamic_cast<TBitmap*>(Dest)) {
        // A bitmap destination receives the frame as rendered, built on demand; other destinations
        // go to the base class.
        Bitmap->Assign(const_cast<TGIFSubImage*>(this)->RenderedBitmap());
        return;
    }
    TGIFItem::AssignTo(Dest);
}
