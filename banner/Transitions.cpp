#include "banner/Transitions.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>

#include "gif/ColorReduction.h"
#include "gif/GifExtensions.h"
#include "gif/OctreePalette.h"
#include "platform/base/Exception.h"
#include "platform/base/Rounding.h"
#include "platform/system/Parallel.h"
#include "raster/RasterCore.h"

namespace {

constexpr int WipeSteps = 15;
constexpr int FadeSteps = 15;
constexpr int SplitSteps = 14;

bool ValidFrame(const TGIFImage& Gif, int Index) {
    return Index >= 0 && Index < Gif.Images().ItemCount();
}

// The frame keeps its pixels: the bitmap it was made from (or drawn to) is
// not kept once read, as the built frames are not; on every frame of a
// transition they would outweigh the frames' own pixels.
void FreeFrameBitmap(TGIFImage& Gif, int Index) {
    if (ValidFrame(Gif, Index)) Gif.Images().FrameAt(Index)->FreeBitmap();
}

// The picture a frame shows, as a 32-bit bitmap with opaque pixels.
bool FramePicture(TGIFImage& Gif, int Index, TBitmap32& Out) {
    if (!ValidFrame(Gif, Index)) return false;
    TGIFSubImage* Frame = Gif.Images().FrameAt(Index);
    TBitmap* Rendered = Frame->RenderedBitmap();
    if (Rendered == nullptr || Rendered->Empty()) return false;
    Out.Assign(Rendered);
    FreeFrameBitmap(Gif, Index);
    Out.ResetAlpha(255);
    return !Out.Empty();
}

// Opaque copy of the W x H block at (SX, SY) of Src to (DX, DY) of Dst,
// clipped to both bitmaps.
void CopyBlock(TBitmap32& Dst, int DX, int DY, const TBitmap32& Src, int SX, int SY, int W, int H) {
    if (SX < 0) {
        DX -= SX;
        W += SX;
        SX = 0;
    }
    if (SY < 0) {
        DY -= SY;
        H += SY;
        SY = 0;
    }
    if (DX < 0) {
        SX -= DX;
        W += DX;
        DX = 0;
    }
    if (DY < 0) {
        SY -= DY;
        H += DY;
        DY = 0;
    }
    W = std::min({W, Src.Width() - SX, Dst.Width() - DX});
    H = std::min({H, Src.Height() - SY, Dst.Height() - DY});
    if (W <= 0 || H <= 0) return;
    for (int y = 0; y < H; ++y)
        std::memcpy(Dst.PixelPtr(DX, DY + y), Src.PixelPtr(SX, SY + y),
                    std::size_t(W) * sizeof(TColor32));
}

void CopyPicture(TBitmap32& Dst, const TBitmap32& Src) {
    Dst.SetDimensions(Src.Width(), Src.Height());
    CopyBlock(Dst, 0, 0, Src, 0, 0, Src.Width(), Src.Height());
}

// Reduces a transition picture to 8 bits and inserts it; returns the
// reduced picture (what the new frame shows), nullptr when nothing was
// inserted.
std::unique_ptr<TBitmap> InsertReduced(TGIFImage& Gif, const TBitmap32& Picture, int Position,
                                       int Colors) {
    try {
        std::unique_ptr<TBitmap> Reduced = ReduceFrameColors(Picture, Colors);
        if (!Reduced || Reduced->Empty() || !InsertTransitionFrame(Gif, *Reduced, 0, Position))
            return nullptr;
        return Reduced;
    } catch (const Exception&) {
        return nullptr;
    }
}

// One step's picture, made from the outgoing picture and the frame now at
// the insertion position.
using TStepPainter = void (*)(int Step, const TBitmap32& Outgoing, const TBitmap32& Current,
                              TBitmap32& Out);

void WipeStep(int Step, const TBitmap32& Outgoing, const TBitmap32& Current, TBitmap32& Out) {
    const int W = Outgoing.Width(), H = Outgoing.Height();
    const int Rows = H - (H / 14) * Step;
    CopyPicture(Out, Outgoing);
    CopyBlock(Out, 0, 0, Current, 0, 0, W, Rows);
}

void VerticalSplitStep(int N, const TBitmap32& Outgoing, const TBitmap32& Current, TBitmap32& Out) {
    const int W = Outgoing.Width(), H = Outgoing.Height();
    const int C = Round(H / 2.0);
    const int D = Round(H / 28.0 * N);
    Out.SetDimensions(W, H);
    Out.ClearToBlack();
    CopyBlock(Out, 0, 0, Current, 0, 0, W, H);
    CopyBlock(Out, 0, -D, Outgoing, 0, 0, W, C);
    CopyBlock(Out, 0, C + D, Outgoing, 0, C, W, H - C);
}

void HorizontalSplitStep(int N, const TBitmap32& Outgoing, const TBitmap32& Current,
                         TBitmap32& Out) {
    const int W = Outgoing.Width(), H = Outgoing.Height();
    const int C = Round(W / 2.0);
    const int D = Round(W / 28.0 * N);
    Out.SetDimensions(W, H);
    Out.ClearToBlack();
    CopyBlock(Out, 0, 0, Current, 0, 0, W, H);
    CopyBlock(Out, -D, 0, Outgoing, 0, 0, C, H);
    CopyBlock(Out, C + D, 0, Outgoing, C, 0, W - C, H);
}

// Steps that read the frame at the insertion position afresh each time
// (that frame is the one made by the step before). Returns the frames
// inserted.
int PaintedSeam(TGIFImage& Gif, int Outgoing, int Position, TStepPainter Paint, int First, int Last,
                int Colors) {
    TBitmap32 OutPicture;
    if (!FramePicture(Gif, Outgoing, OutPicture) || !ValidFrame(Gif, Position)) return 0;
    int Inserted = 0;
    const int Dir = First <= Last ? 1 : -1;
    // Made once for the seam: every step paints each of their pixels anew.
    TBitmap32 Current, Picture;
    // The frame at the insertion position is the one the step before
    // inserted: its picture is the reduced picture that step made.
    const bool HaveCurrent = FramePicture(Gif, Position, Current);
    for (int Step = First; HaveCurrent; Step += Dir) {
        Paint(Step, OutPicture, Current, Picture);
        if (const std::unique_ptr<TBitmap> Reduced =
                InsertReduced(Gif, Picture, Position, Colors)) {
            ++Inserted;
            Current.Assign(Reduced.get()); // opaque, as an 8-bit picture comes
        }
        if (Step == Last) break;
    }
    FreeFrameBitmap(Gif, Position);
    return Inserted;
}

int FadeSeam(TGIFImage& Gif, int Outgoing, int Position, int Colors) {
    TBitmap32 O, B;
    if (!FramePicture(Gif, Outgoing, O) || !FramePicture(Gif, Position, B)) return 0;
    O.SetDrawMode(dmBlend);
    B.SetDrawMode(dmBlend);
    int Inserted = 0;
    for (int i = 0; i < FadeSteps; ++i) {
        O.SetMasterAlpha(Round(i * 255.0 / 15.0));
        O.DrawOnto(&B, 0, 0);
        if (InsertReduced(Gif, B, Position, Colors)) ++Inserted;
    }
    return Inserted;
}

// The two seams are made side by side: the second one works on an image of
// its own holding copies of its two frames (painted as the GIF paints
// them), and its frames then join the GIF, after the frames the first seam
// really inserted, so that a failed step cannot shift them onto the wrong
// frames.
template <typename TSeam>
int BothSeams(TGIFImage& Gif, int R, int P1, int P2, bool Three, TSeam Seam) {
    if (!Three) return Seam(Gif, R, P1);
    TGIFImage Second;
    Second.SetPaintFlags(Gif.PaintFlags());
    const bool Copied = ValidFrame(Gif, P2 - 1) && ValidFrame(Gif, P2);
    if (Copied) {
        Second.AppendFrame(Gif.Images().FrameAt(P2 - 1));
        Second.AppendFrame(Gif.Images().FrameAt(P2));
        FreeFrameBitmap(Gif, P2 - 1);
        FreeFrameBitmap(Gif, P2);
    }
    int First = 0, Inserted = 0;
    RunParallel(2, 2, [&](int i) {
        if (i == 0)
            First = Seam(Gif, R, P1);
        else if (Copied)
            Inserted = Seam(Second, 0, 1);
    });
    for (int k = 0; k < Inserted; ++k) {
        const int Index = Gif.AppendFrame(Second.Images().FrameAt(1 + k));
        Second.Images().FrameAt(1 + k)->FreeImage();
        Gif.Images().MoveItem(Index, P2 + First + k);
    }
    return First + Inserted;
}

} // namespace

namespace {

// The octree palette of 256 colours, brought down to Colors entries: the
// padding past the picture's colours goes first, then the two nearest
// colours are joined into their mean, as often as needed. A frame then
// differs from its full-table reduction by at most half the distance of the
// nearest colours, where one more fold of the tree would move a whole
// branch of them.
TPalette FramePalette(const TDIBReader& Reader, int Colors) {
    std::vector<TPaletteEntry> entries = BuildOctreePalette(Reader, 256, 8, false).Entries();
    // The tree's colours carry no flags; the padding is flagged no-collapse.
    std::size_t used = 0;
    while (used < entries.size() && entries[used].peFlags == 0)
        ++used;
    const std::size_t budget = std::size_t(std::clamp(Colors, 1, 256));
    while (used > budget) {
        std::size_t a = 0, b = 1;
        int nearest = INT_MAX;
        for (std::size_t i = 0; i < used; ++i)
            for (std::size_t j = i + 1; j < used; ++j) {
                const int dr = entries[i].peRed - entries[j].peRed;
                const int dg = entries[i].peGreen - entries[j].peGreen;
                const int db = entries[i].peBlue - entries[j].peBlue;
                const int d = dr * dr + dg * dg + db * db;
                if (d < nearest) {
                    nearest = d;
                    a = i;
                    b = j;
                }
            }
        entries[a].peRed = Byte((entries[a].peRed + entries[b].peRed + 1) / 2);
        entries[a].peGreen = Byte((entries[a].peGreen + entries[b].peGreen + 1) / 2);
        entries[a].peBlue = Byte((entries[a].peBlue + entries[b].peBlue + 1) / 2);
        entries.erase(entries.begin() + std::ptrdiff_t(b));
        --used;
    }
    entries.resize(std::max(used, std::min(budget, entries.size())));
    return TPalette(std::move(entries));
}

} // namespace

std::unique_ptr<TBitmap> ReduceFrameColors(const TBitmap32& Picture, int Colors) {
    const auto reduce = [Colors](const TDIBReader& Reader) {
        const TPalette Palette = FramePalette(Reader, Colors);
        return ReduceBitmapColors(Reader, rdmCallerPalette, dkNearestColor, 8, &Palette);
    };
    if constexpr (std::endian::native == std::endian::little) {
        // The pixels are read where they are: blue, green, red, alpha bytes.
        const TDIBReader Reader(reinterpret_cast<const Byte*>(Picture.Bits()), Picture.Width(),
                                Picture.Height(), Picture.Width() * int(sizeof(TColor32)));
        return reduce(Reader);
    } else {
        TBitmap Full;
        Full.Assign(&Picture);
        return reduce(TDIBReader(Full));
    }
}

int TransitionFrameCount(int Kind) {
    switch (Kind) {
    case trWipe:
        return WipeSteps;
    case trFade:
        return FadeSteps;
    case trVerticalSplit:
    case trHorizontalSplit:
        return SplitSteps;
    default:
        return 0;
    }
}

bool InsertTransitionFrame(TGIFImage& Gif, const TBitmap& Picture, int Delay, int Position) {
    TGIFImageList& Frames = Gif.Images();
    const int Before = Frames.ItemCount();
    if (Picture.Empty()) return false;
    try {
        // A frame keeps the pixels of an 8-bit picture, not a copy to draw.
        auto Made = std::make_unique<TGIFSubImage>(&Gif);
        const TPixelFormat Format = Picture.PixelFormat();
        if (Format == pf1bit || Format == pf4bit || Format == pf8bit)
            Made->AssignPixels(Picture);
        else
            Made->Assign(&Picture);
        const int Index = Gif.AppendFrame(std::move(Made));
        TGIFSubImage* Frame = Frames.FrameAt(Index);
        Frame->SetInterlaced(true);
        auto Control = TGIFGraphicControlExtension::CreateForFrame(Frame);
        TGIFGraphicControlExtension* Gce = Control.get();
        Frame->Extensions().AppendItem(std::move(Control));
        Gce->SetTransparentColor(Picture.TransparentColor());
        Gce->SetDelay(Word(std::clamp(Delay, 0, 65535)));
        Gce->SetDisposal(gdRestoreBackground);
        Frames.MoveItem(Index, std::clamp(Position, 0, Index));
        return true;
    } catch (const Exception&) {
        // A half-made frame would be shown in the middle of the animation;
        // it goes, and the frames stay as they were.
        while (Frames.ItemCount() > Before)
            Frames.Delete(Frames.ItemCount() - 1);
        return false;
    }
}

int WipeTransition(TGIFImage& Gif, int R, int P1, int P2, bool Three, int Colors) {
    return BothSeams(Gif, R, P1, P2, Three, [&](TGIFImage& G, int O, int P) {
        return PaintedSeam(G, O, P, WipeStep, 0, WipeSteps - 1, Colors);
    });
}

int FadeTransition(TGIFImage& Gif, int R, int P1, int P2, bool Three, int Colors) {
    return BothSeams(Gif, R, P1, P2, Three,
                     [&](TGIFImage& G, int O, int P) { return FadeSeam(G, O, P, Colors); });
}

int VerticalSplitTransition(TGIFImage& Gif, int R, int P1, int P2, bool Three, int Colors) {
    return BothSeams(Gif, R, P1, P2, Three, [&](TGIFImage& G, int O, int P) {
        return PaintedSeam(G, O, P, VerticalSplitStep, SplitSteps, 1, Colors);
    });
}

int HorizontalSplitTransition(TGIFImage& Gif, int R, int P1, int P2, bool Three, int Colors) {
    return BothSeams(Gif, R, P1, P2, Three, [&](TGIFImage& G, int O, int P) {
        return PaintedSeam(G, O, P, HorizontalSplitStep, SplitSteps, 1, Colors);
    });
}

TGIFImage& ApplyTransition(TGIFImage& Gif, int Kind, int R, int S, bool Three, int Colors) {
    const int P1 = R + 1, P2 = S + 1;
    switch (Kind) {
    case trWipe:
        WipeTransition(Gif, R, P1, P2, Three, Colors);
        break;
    case trFade:
        FadeTransition(Gif, R, P1, P2, Three, Colors);
        break;
    case trVerticalSplit:
        VerticalSplitTransition(Gif, R, P1, P2, Three, Colors);
        break;
    case trHorizontalSplit:
        HorizontalSplitTransition(Gif, R, P1, P2, Three, Colors);
        break;
    default:
        break;
    }
    return Gif;
}
