/*
 * Turns one frame's pixel indices into a GIF LZW code stream that uses only literal pixels and run
 * codes, keeping code width and clear timing in step with what a decoder's table does. Compress
 * groups equal pixels into runs, and FlushRun handles each run in one of three ways. It can repeat
 * the literal, reuse the longest run code already known, or clear and spell the run afresh as runs
 * of 1, 2, 3 pixels and so on, with TriangleCount pricing each choice. Every code other than a
 * clear goes through OutputPlain, which keeps FOutCount, the width and the clear threshold
 * current. The two free functions pick the run-length or LZW coder and either write a frame or
 * count its size.
 */
#include "gif/GifPixelEncoders.h"

#include <cmath>
#include <memory>

// Brings every counter back to its state just after a clear. FClearFlag records that no code has
// followed yet, so the next run can start a fresh ladder.
void TRLEEncoder::Clear() {
    // The clear code goes out at the width in use; the decoder narrows after it.
    Output(FClearCode);
    FBitsPerCode = FInitBitsPerCode;
    FOutBump = FOutBumpInit;
    FOutClear = FOutClearInit;
    FOutCount = 0;
    FRunTableMax = 0;
    FClearFlag = true;
}

void TRLEEncoder::OutputPlain(int Code) {
    FClearFlag = false;
    Output(Code);
    ++FOutCount;
    // Follows the decoder: its table reaches 2^width after this many codes.
    if (FOutCount >= FOutBump) {
        FOutBump += 1 << FBitsPerCode;
        ++FBitsPerCode;
    }
    // Reaching FOutClear forces a clear. During a ladder FOutClear is raised to FMaxRunCodes, and
    // ResetOutClear restores it afterwards.
    if (FOutCount >= FOutClear) Clear();
}

void TRLEEncoder::ResetOutClear() {
    FOutClear = FOutClearInit;
    if (FOutCount >= FOutClear) Clear();
}

std::int64_t TRLEEncoder::TriangleCount(std::int64_t Count) const {
    // Codes needed to spell Count pixels afresh with at most k run codes
    // before each clear: runs of 1, 2, ..., k pixels.
    const std::int64_t k = FMaxRunCodes;
    const std::int64_t perClear = k * (k + 1) / 2;
    std::int64_t cost = 0;
    if (perClear > 0) {
        cost += (Count / perClear) * k;
        Count %= perClear;
    }
    if (Count > 0) {
        // This finds the smallest n with n(n+1)/2 >= Count, correcting the sqrt guess in both
        // directions. Example: k=3 and Count=10 cost one full clear of 3 codes, and the remainder
        // 4 needs n=3, for a total of 6.
        std::int64_t n = std::int64_t(std::sqrt(double(Count)));
        while (n > 0 && n * (n + 1) >= 2 * Count)
            --n;
        while (n * (n + 1) < 2 * Count)
            ++n;
        cost += n;
    }
    return cost;
}

void TRLEEncoder::FlushFromClear(std::int64_t Count) {
    // Run n is sent as code FBaseCode+n-2 and a single pixel as the literal. Example: Count=7 goes
    // out as a literal, then run 2, then run 3, then a final literal.
    FOutClear = FMaxRunCodes;
    FRunTablePixel = FRunPixel;
    int n = 1;
    while (Count > 0) {
        if (n == 1) {
            FRunTableMax = 1;
            OutputPlain(FRunPixel);
            --Count;
        } else if (Count >= n) {
            FRunTableMax = n;
            OutputPlain(FBaseCode + n - 2);
            Count -= n;
        } else if (Count == 1) {
            ++FRunTableMax;
            OutputPlain(FRunPixel);
            Count = 0;
        } else {
            ++FRunTableMax;
            OutputPlain(FBaseCode + int(Count) - 2);
            Count = 0;
        }
        // FOutCount is 0 only right after OutputPlain forced a clear, so the ladder restarts from
        // a literal.
        n = FOutCount == 0 ? 1 : n + 1;
    }
    ResetOutClear();
}

void TRLEEncoder::FlushClearOrRepeat(std::int64_t Count) {
    // A clear costs one code plus the ladder. With a large run limit, Count=10 needs 4 ladder
    // codes, and 5 < 10, so clearing wins.
    if (TriangleCount(Count) + 1 < Count) {
        Clear();
        FlushFromClear(Count);
    } else {
        for (; Count > 0; --Count)
            OutputPlain(FRunPixel);
    }
}

void TRLEEncoder::FlushWithTable(std::int64_t Count) {
    const std::int64_t m = FRunTableMax;
    std::int64_t whole = Count / m;
    std::int64_t rest = Count % m;
    std::int64_t extra = rest > 0 ? 1 : 0;
    // If the repeats would pass the run-code limit, only the room left gets m-pixel codes, and the
    // remainder is priced as a clear plus a ladder.
    if (FMaxRunCodes < whole + FOutCount + extra) {
        whole = FMaxRunCodes - FOutCount;
        rest = Count - m * whole;
        extra = TriangleCount(rest) + 1;
    }
    // Starts over only when a fresh ladder is cheaper than repeating the longest known run.
    if (TriangleCount(Count) + 1 < whole + extra) {
        Clear();
        FlushFromClear(Count);
        return;
    }
    FOutClear = FMaxRunCodes;
    for (; whole > 0; --whole)
        OutputPlain(FBaseCode + int(m) - 2);
    if (rest > 0) {
        // A clear forced inside the loop leaves no run codes known, so the remainder starts a new
        // ladder.
        if (FClearFlag)
            FlushFromClear(rest);
        else if (rest == 1)
            OutputPlain(FRunPixel);
        else
            OutputPlain(FBaseCode + int(rest) - 2);
    }
    ResetOutClear();
}

void TRLEEncoder::FlushRun() {
    // Run codes describe only FRunTablePixel, so a different pixel value or an empty table cannot
    // reuse them.
    if (FRunCount == 1)
        OutputPlain(FRunPixel);
    else if (FClearFlag)
        FlushFromClear(FRunCount);
    else if (FRunTableMax < 2 || FRunTablePixel != FRunPixel)
        FlushClearOrRepeat(FRunCount);
    else
        FlushWithTable(FRunCount);
    FRunCount = 0;
}

void TRLEEncoder::Compress() {
    FOutBumpInit = FClearCode - 1;
    // Sets the thresholds that apply after each clear; at 3 or fewer bits per pixel, a clear is
    // forced after 9 codes.
    FOutClearInit = FBitsPerPixel > 3 ? FClearCode - 2 : 9;
    FMaxRunCodes = GIFMaxCodes - 1 - FBaseCode;
    FRunCount = 0;
    Clear();
    int pixel;
    while (NextPixel(pixel)) {
        if (FRunCount > 0 && pixel == FRunPixel) {
            ++FRunCount;
            continue;
        }
        if (FRunCount > 0) FlushRun();
        FRunPixel = pixel;
        FRunCount = 1;
    }
    // The last run is still pending when the pixels run out.
    if (FRunCount > 0) FlushRun();
}

namespace {

std::unique_ptr<TGIFEncoder> MakeEncoder(TGIFPixelCoding Coding) {
    // The LZW coder carries a 32 KB table: keep it off the stack.
    if (Coding == gpcRunLength) return std::make_unique<TRLEEncoder>();
    return std::make_unique<TLZWEncoder>();
}

} // namespace

void WriteGIFPixelData(TStream& Stream, TGIFPixelCoding Coding, std::span<const Byte> Pixels,
                       int Width, int Height, bool Interlaced, int BitsPerPixel, int ColorCount,
                       const TGIFWarning& OnWarning) {
    const std::unique_ptr<TGIFEncoder> encoder = MakeEncoder(Coding);
    encoder->OnWarning = OnWarning;
    encoder->Encode(Stream, Pixels, Width, Height, Interlaced, BitsPerPixel, ColorCount);
}

std::int64_t GIFPixelDataSize(TGIFPixelCoding Coding, std::span<const Byte> Pixels, int Width,
                              int Height, bool Interlaced, int BitsPerPixel, int ColorCount,
                              std::int64_t Limit) {
    // A fresh encoder only counts bytes here; no stream is touched.
    return MakeEncoder(Coding)->CodedSize(Pixels, Width, Height, Interlaced, BitsPerPixel,
                                          ColorCount, Limit);
}
