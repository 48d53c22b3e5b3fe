/*
 * Reads RLA images, whose 740-byte header holds big-endian numbers and text fields. The header is
 * accepted only for revision -2, an "rgb" or "xyz" channel, and three 8-bit channels with an
 * optional 8-bit matte. After the header comes a table of 4-byte row offsets, relative to the
 * start of the image. Each row holds, per channel, a 2-byte length and run-length coded bytes,
 * which are decoded into one plane per channel and converted together to BGR or BGRA. Rows are
 * written upside down when the window's bottom is below its top.
 */
#include "imageio/RlaReader.h"

#include <cstring>
#include <string>
#include <vector>

#include "imageio/DecoderRle.h"
#include "imageio/ReaderBytes.h"
#include "imageio/ReaderFactories.h"
#include "platform/base/Text.h"

using namespace readerbytes;

namespace {
constexpr const char* Label = "RLA";
constexpr int HeaderSize = 740;

// Header fields, big-endian numbers; everything else is text.
constexpr int hActiveLeft = 8, hActiveRight = 10, hActiveBottom = 12, hActiveTop = 14;
constexpr int hNumChan = 20, hNumMatte = 22, hRevision = 26;
constexpr int hGamma = 28;    // 16 characters
constexpr int hChannel = 580; // 32 characters: "rgb", "xyz", ...
constexpr int hChanBits = 658, hMatteBits = 662;

// Text ends at the first NUL or after n bytes, whichever comes first.
std::string FieldText(const Byte* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// The gamma text as a number; false when it is not one.
bool ParseGamma(const std::string& text, float& value) {
    // Accepts only digits with at most one point, surrounded by spaces; for example, " 2.2 " gives
    // v = 2, then adds 2 * 0.1 to reach 2.2. A sign, a second point or anything else makes it
    // false.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ')
        --end;
    if (i == end) return false;
    double v = 0;
    double scale = 0;
    bool digits = false;
    for (std::size_t k = i; k < end; ++k) {
        const char c = text[k];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                v = v * 10 + (c - '0');
            } else {
                v += (c - '0') * scale;
                scale /= 10;
            }
        } else if (c == '.' && scale == 0) {
            scale = 0.1;
        } else {
            return false;
        }
        // Values above a million are refused.
        if (v > 1e6) return false;
    }
    if (!digits) return false;
    value = static_cast<float>(v);
    return true;
}

// Reads a 16-bit field as signed, so the stored revision FF FE gives -2.
std::int16_t S16(const Byte* h, int At) {
    return static_cast<std::int16_t>(BE16(h + At));
}

// The header of this layout: revision -2 (stored FF FE, as every writer of
// the format stores it), a colour channel, and an active window of at least
// one pixel.
bool HeaderKnown(const Byte* h) {
    // The channel name is compared in lower case, so "RGB" is accepted too.
    const std::string channel = LowerCase(FieldText(h + hChannel, 32));
    return BE16(h + hRevision) == 0xFFFE && (channel == "rgb" || channel == "xyz") &&
           S16(h, hActiveRight) >= S16(h, hActiveLeft);
}

// Each channel is coded in bytes: three (or four) 8-bit channels only.
bool ChannelsKnown(int Channels, int Bits, int Mattes, int MatteBits) {
    return Channels == 3 && Bits == 8 && (Mattes <= 0 || MatteBits == 8);
}
} // namespace

bool TRLAGraphic::AcceptsStream(TStream& Stream) {
    const std::int64_t start = Stream.Position();
    bool ok = false;
    std::vector<Byte> h(HeaderSize);
    // Needs more than the header's 740 bytes, and always restores the position for other readers.
    if (Remaining(Stream) > HeaderSize && Stream.Read(h.data(), HeaderSize) == HeaderSize) {
        const Byte* b = h.data();
        ok = HeaderKnown(b) && ChannelsKnown(S16(b, hNumChan), S16(b, hChanBits), S16(b, hNumMatte),
                                             S16(b, hMatteBits));
    }
    Stream.SetPosition(start);
    return ok;
}

bool TRLAGraphic::ReadHeader(TStream& Stream) {
    TReaderGraphic::ReadHeader(Stream);
    std::vector<Byte> h(HeaderSize);
    if (Stream.Read(h.data(), HeaderSize) != HeaderSize) return false;
    const Byte* b = h.data();
    auto s16 = [b](int at) { return S16(b, at); };
    TImageProperties& p = FImageProperties;
    p.Options = ioBigEndian;
    FChannels = s16(hNumChan);
    FMattes = s16(hNumMatte);
    FMatteBits = s16(hMatteBits);
    // Any matte adds one sample, which the colour scheme below then treats as alpha.
    p.SamplesPerPixel = static_cast<Byte>(std::clamp(FChannels + (FMattes > 0 ? 1 : 0), 0, 255));
    p.BitsPerSample = static_cast<Byte>(std::clamp<int>(s16(hChanBits), 0, 255));
    p.BitsPerPixel = static_cast<Byte>(p.BitsPerSample * p.SamplesPerPixel);
    float gamma = 1.0f;
    // The gamma is kept only when its text parses and is positive; otherwise FileGamma keeps its
    // earlier value.
    if (ParseGamma(FieldText(b + hGamma, 16), gamma) && gamma > 0) p.FileGamma = gamma;
    // The data covers the active window.
    const int left = s16(hActiveLeft), right = s16(hActiveRight);
    const int bottom = s16(hActiveBottom), top = s16(hActiveTop);
    // For example, left 0 and right 639 give width 640.
    p.Width = right - left + 1;
    p.Height = std::abs(top - bottom) + 1;
    p.BottomUp = bottom < top;
    p.ColorScheme = FMattes > 0 ? csRGBA : csRGB;
    p.HasAlpha = FMattes > 0;
    p.Compression = ctRLE;
    p.Version = BE16(b + hRevision);
    // The properties are filled even when the header is not a known one.
    return HeaderKnown(b);
}

void TRLAGraphic::LoadFromStream(TStream& Stream) {
    BeginLoad(Stream);
    // A header that cannot be read is refused, so that whoever asked for the
    // picture keeps what it had.
    if (!ReadHeader(Stream)) RaiseReaderError(SInvalidImage, {Label});
    TImageProperties& p = FImageProperties;
    // The header only checked the revision, channel and window, so the channel layout is checked
    // here before anything is allocated.
    if (!ChannelsKnown(FChannels, p.BitsPerSample, FMattes, FMatteBits))
        RaiseReaderError(SInvalidColorFormat, {Label});
    const int samples = p.SamplesPerPixel;
    CheckImageSize(p.Width, p.Height, samples * 8, Label);

    TColorManager& cm = FColorManager;
    cm.SetSourceOptions(0);
    cm.SetSourceSamplesPerPixel(static_cast<Byte>(samples));
    cm.SetTargetSamplesPerPixel(static_cast<Byte>(samples));
    cm.SetSourceBitsPerSample(p.BitsPerSample);
    cm.SetTargetBitsPerSample(8);
    cm.SetSourceColorScheme(static_cast<TColorScheme>(p.ColorScheme));
    cm.SetTargetColorScheme(p.ColorScheme == csRGBA ? csBGRA : csBGR);
    if (p.FileGamma != 1.0f) {
        // The header names the display gamma the samples were corrected for
        // (2.2 for most files): only the rest is left for the table.
        cm.SetGamma(1.0f / p.FileGamma, 2.2f);
        cm.SetTargetOptions(static_cast<TConvertOptions>(cm.TargetOptions() | coApplyGamma));
        p.Options |= ioUseGamma;
    }
    const int width = p.Width;
    const int height = p.Height;
    // The row table, then for every row and channel a length word and runs.
    TRLADecoder decoder;
    const std::int64_t tableBytes = static_cast<std::int64_t>(height) * 4;
    // Before anything is allocated, the bytes left must cover the row table plus the length words,
    // and also the decoded sample count at the decoder's largest expansion; for example, 100 rows
    // of 3 samples need 400 * 2 = 800 bytes for the first check.
    CheckDataHolds(Remaining(Stream), 1, tableBytes * (1 + samples / 2), Label);
    CheckDataHolds(Remaining(Stream), decoder.MaxExpansion(),
                   std::int64_t(width) * height * samples, Label);
    SetPixelFormat(cm.TargetPixelFormat());
    SetSize(p.Width, p.Height);

    std::vector<Byte> table(static_cast<std::size_t>(tableBytes));
    ReadExact(Stream, table.data(), tableBytes, Label);

    std::vector<std::vector<Byte>> planes(samples, std::vector<Byte>(width));
    std::vector<const Byte*> sources(samples);
    for (int k = 0; k < samples; ++k)
        sources[k] = planes[k].data();
    ProgressStart(STransfering);
    for (int i = 0; i < height; ++i) {
        // Rows may lie anywhere in the file, so every row seeks to its offset from the table.
        SeekTo(Stream, FBasePosition + BE32(table.data() + i * 4), Label);
        for (int k = 0; k < samples; ++k) {
            Byte lb[2];
            ReadExact(Stream, lb, 2, Label);
            const Word length = BE16(lb);
            std::vector<Byte> packed(length);
            ReadExact(Stream, packed.data(), length, Label);
            // The plane is cleared first, so a record that decodes to fewer than width bytes
            // leaves zeros.
            std::fill(planes[k].begin(), planes[k].end(), 0);
            const Byte* src = packed.data();
            Byte* dst = planes[k].data();
            decoder.Decode(src, dst, length, width);
        }
        // The planes are converted together, one channel per source plane; bottom-up files fill
        // the bitmap from its last line.
        cm.ConvertPixels(sources, ScanLine(p.BottomUp ? height - 1 - i : i), width);
        ProgressRow(i);
    }
    ProgressEnd();
}

// Factory used to create RLA readers.
std::unique_ptr<TGraphic> CreateRLAGraphic() {
    return std::make_unique<TRLAGraphic>();
}
