#include "gif/LzwEncoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The bytes of pixel data whose codes take Bits bits: the minimum code size
// byte, the codes packed into bytes and cut into sub-blocks of 255 with a
// size byte each, and the 0 block.
std::int64_t PixelDataBytes(std::int64_t Bits) {
    const std::int64_t data = (Bits + 7) / 8;
    return 1 + data + (data + 254) / 255 + 1;
}

} // namespace

void TGIFEncoder::Start(std::span<const Byte> Pixels, int Width, int Height, bool Interlaced,
                        int BitsPerPixel, int ColorCount) {
    // A minimum code size of 1 is legal in the format but some decoders
    // refuse it; 2 costs nothing.
    if (BitsPerPixel < 2) BitsPerPixel = 2;
    if (BitsPerPixel > 8) RaiseGIFError(sGIFBadImageColors);
    FBitsPerPixel = BitsPerPixel;
    FColorCount = ColorCount;
    FWidth = Width;
    FHeight = Height;
    FInterlaced = Interlaced;
    FInitBitsPerCode = BitsPerPixel + 1;
    FBitsPerCode = FInitBitsPerCode;
    FMaxCode = MaxCode(FBitsPerCode);
    FClearCode = 1 << BitsPerPixel;
    FEOFCode = FClearCode + 1;
    FBaseCode = FClearCode + 2;
    FClearFlag = false;
    FBitBucket = 0;
    FBitsInBucket = 0;
    FBitCount = 0;
    FPixels = nullptr;
    if (!Pixels.empty() && Width > 0 && Height > 0) {
        if (std::int64_t(Pixels.size()) < std::int64_t(Width) * Height)
            RaiseGIFError(sGIFInvalidDimensions);
        FPixels = Pixels.data();
        FPixel = FPixels;
        FRow = 0;
        FPass = 0;
        FPixelsLeft = Interlaced ? Width : std::int64_t(Width) * Height;
    }
}

void TGIFEncoder::Encode(TStream& Stream, std::span<const Byte> Pixels, int Width, int Height,
                         bool Interlaced, int BitsPerPixel, int ColorCount) {
    Start(Pixels, Width, Height, Interlaced, BitsPerPixel, ColorCount);
    FBitLimit = INT64_MAX;
    Stream.WriteByte(Byte(FBitsPerPixel));
    TGIFWriter writer(Stream);
    FWriter = &writer;
    struct TDetach {
        TGIFWriter*& Writer;
        ~TDetach() { Writer = nullptr; }
    } detach{FWriter};
    if (FPixels) Compress();
    Output(FEOFCode);
    FlushBits();
    writer.Flush();
    Stream.WriteByte(0);
}

std::int64_t TGIFEncoder::CodedSize(std::span<const Byte> Pixels, int Width, int Height,
                                    bool Interlaced, int BitsPerPixel, int ColorCount,
                                    std::int64_t Limit) {
    Start(Pixels, Width, Height, Interlaced, BitsPerPixel, ColorCount);
    FWriter = nullptr;
    // The fewest bits whose bytes reach the limit: a coder that has sent
    // them can only end at the limit or above.
    FBitLimit = INT64_MAX;
    if (Limit < INT64_MAX / 16) {
        std::int64_t low = 0, high = 8 * std::max<std::int64_t>(Limit, 0);
        while (low < high) {
            const std::int64_t mid = low + (high - low) / 2;
            if (PixelDataBytes(mid) >= Limit)
                high = mid;
            else
                low = mid + 1;
        }
        FBitLimit = low;
    }
    if (FPixels) Compress();
    if (!LimitReached()) Output(FEOFCode);
    FBitLimit = INT64_MAX;
    return PixelDataBytes(FBitCount);
}

bool TGIFEncoder::NextRow() {
    if (!FInterlaced) return false;
    // The four passes of an interlaced image: every 8th row from 0, every
    // 8th from 4, every 4th from 2, every 2nd from 1.
    static constexpr int passStart[4] = {0, 4, 2, 1};
    static constexpr int passStep[4] = {8, 8, 4, 2};
    FRow += passStep[FPass];
    while (FRow >= FHeight) {
        if (++FPass >= 4) return false;
        FRow = passStart[FPass];
    }
    FPixel = FPixels + std::int64_t(FRow) * FWidth;
    FPixelsLeft = FWidth;
    return true;
}

void TGIFEncoder::FlushBits() {
    while (FBitsInBucket > 0) {
        FWriter->Put(Byte(FBitBucket & 0xFF));
        FBitBucket >>= 8;
        FBitsInBucket = FBitsInBucket > 8 ? FBitsInBucket - 8 : 0;
    }
}

int THashTable::Lookup(std::uint32_t Key, int& Slot) const {
    int h = int((Key ^ (Key >> 4)) % Size);
    // The probe h -> 2h mod Size only visits the orbit of h (4004 slots for
    // 8009), which a crafted picture can fill; bound it and let the caller
    // clear the table instead of searching forever.
    for (int probe = 0; probe < Size; ++probe) {
        const std::uint32_t v = FSlots[h];
        if (v == Empty) {
            Slot = h;
            return -1;
        }
        if ((v >> 12) == Key) return int(v & 0xFFF);
        h = h == 0 ? Size - 1 : h - (Size - h);
        if (h < 0) h += Size;
    }
    Slot = -1;
    return -1;
}

void TLZWEncoder::SendCode(int Code) {
    Output(Code);
    if (FNextFree > FMaxCode || FClearFlag) {
        if (FClearFlag) {
            FBitsPerCode = FInitBitsPerCode;
            FMaxCode = MaxCode(FBitsPerCode);
            FClearFlag = false;
        } else {
            ++FBitsPerCode;
            // At 12 bits the table stops growing: no further widening.
            FMaxCode = FBitsPerCode == GIFMaxCodeBits ? GIFMaxCodes : MaxCode(FBitsPerCode);
        }
    }
}

void TLZWEncoder::ClearTable() {
    // The flag is raised before the clear code goes out so that the width
    // drops right after it, where every decoder drops it.
    FClearFlag = true;
    FHashTable.Clear();
    for (std::uint32_t i : FUsed)
        FStrings[i] = 0;
    FUsed.clear();
    // The single pixels are the strings of length 1.
    for (int v = 0; v < 256; ++v)
        FRuns[v * RunCodes] = std::uint16_t(v);
    FRunLengths.fill(1);
    FNextFree = FClearCode + 2;
    SendCode(FClearCode);
}

void TLZWEncoder::Compress() {
    // One 2 MB array per thread, left all zero after every frame.
    thread_local std::vector<std::uint16_t> strings(std::size_t(GIFMaxCodes) * 256);
    thread_local std::vector<std::uint16_t> runs(std::size_t(256) * RunCodes);
    FStrings = strings.data();
    FRuns = runs.data();
    struct TReset {
        TLZWEncoder& E;
        ~TReset() {
            for (std::uint32_t i : E.FUsed)
                E.FStrings[i] = 0;
            E.FUsed.clear();
        }
    } reset{*this};
    FUsed.reserve(GIFMaxCodes);
    FStride = 0;
    while (FStride < 8 && (1 << FStride) < FColorCount)
        ++FStride;

    ClearTable();
    const Byte* p;
    std::int64_t n;
    if (!NextPixels(p, n)) return;
    if (*p >= FColorCount) RaiseGIFError(sGIFColorNotFound);
    int prefix = *p++;
    --n;
    std::uint16_t* const table = FStrings;
    const int stride = FStride;
    // The prefix is runLength copies of runPixel, or a string of several
    // pixel values when runLength is 0.
    int runPixel = prefix, runLength = 1;
    do {
        for (const Byte* end = p + n; p != end; ++p) {
            const int pixel = *p;
            if (pixel == runPixel && runLength > 0 &&
                runLength < std::min(FRunLengths[std::size_t(pixel)], RunCodes)) {
                // The table knows longer runs of this pixel: take as many
                // of the same pixels as it knows at once.
                const int known = std::min(FRunLengths[std::size_t(pixel)], RunCodes);
                const Byte* q = p + 1;
                const Byte* stop = p + std::min<std::ptrdiff_t>(end - p, known - runLength);
                while (q != stop && *q == pixel)
                    ++q;
                runLength += int(q - p);
                prefix = FRuns[pixel * RunCodes + runLength - 1];
                p = q - 1;
                continue;
            }
            if (pixel >= FColorCount) RaiseGIFError(sGIFColorNotFound);
            const std::uint32_t entry = (std::uint32_t(prefix) << stride) | std::uint32_t(pixel);
            if (const int code = table[entry]) {
                prefix = code;
                if (pixel != runPixel) runLength = 0;
                if (runLength > 0) ++runLength;
                continue;
            }
            const std::uint32_t key = (std::uint32_t(prefix) << 8) | std::uint32_t(pixel);
            int slot = -1;
            FHashTable.Lookup(key, slot);
            SendCode(prefix);
            if (LimitReached()) return;
            const bool longerRun = pixel == runPixel && runLength > 0;
            prefix = pixel;
            runPixel = pixel;
            runLength = 1;
            if (FNextFree > GIFMaxCodes - 2 || slot < 0) {
                ClearTable();
            } else {
                FHashTable.Insert(slot, key, FNextFree);
                table[entry] = std::uint16_t(FNextFree);
                FUsed.push_back(entry);
                if (longerRun) {
                    // The string is one copy longer than the longest run
                    // of the pixel known so far.
                    int& known = FRunLengths[std::size_t(pixel)];
                    if (known < RunCodes)
                        FRuns[pixel * RunCodes + known] = std::uint16_t(FNextFree);
                    ++known;
                }
                ++FNextFree;
            }
        }
    } while (NextPixels(p, n));
    SendCode(prefix);
}
