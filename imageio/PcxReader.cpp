/*
 * Reads PCX pictures and screen captures. AcceptsStream and LoadFromStream apply the same header
 * checks, so a file is accepted only when its header lets it load. Loading reads the 128-byte
 * header, sets up the colour manager from the plane count and bits, and picks a palette: the
 * 16-colour system palette for version 3, the header's colour map, a trailing 256-colour table, or
 * grey. It then unpacks the planes × bytes-per-line rows into one buffer and converts them row by
 * row. Four 1-bit planes and 2-bit pixels are packed into 4-bit pixels, three 8-bit planes go to
 * BGR, and single planes go through the colour manager.
 */
#include "imageio/PcxReader.h"

#include <cstring>
#include <vector>

#include "imageio/DecoderRle.h"
#include "imageio/ReaderBytes.h"
#include "imageio/ReaderFactories.h"

using namespace readerbytes;

namespace {
constexpr const char* HeaderLabel = "PCX or SCR";
constexpr const char* Label = "PCX";

// Header fields (128 bytes, little-endian words).
constexpr int hManufacturer = 0; // 10 (205 for screen captures)
constexpr int hVersion = 1;
constexpr int hEncoding = 2; // 1 run-length
constexpr int hBitsPerPixel = 3;
// The bounds are inclusive, hence the +1 in HeaderWidth and HeaderHeight.
constexpr int hXMin = 4, hYMin = 6, hXMax = 8, hYMax = 10;
constexpr int hHRes = 12, hVRes = 14;
constexpr int hColorMap = 16; // 16 RGB triples
constexpr int hPlanes = 65;
constexpr int hBytesPerLine = 66;
constexpr int hPaletteType = 68; // 2 grey

// The plane layouts the format defines; anything else has no bitmap to go to.
bool LayoutKnown(int Planes, int Bits) {
    return (Planes == 1 && (Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8)) ||
           (Planes == 4 && Bits == 1) || (Planes == 3 && Bits == 8);
}

// Pictures (10) and screen captures (205), of any version and encoding byte.
bool Manufacturer(const Byte* h) {
    return h[hManufacturer] == 10 || h[hManufacturer] == 205;
}

int HeaderWidth(const Byte* h) {
    // Example: XMin 0 and XMax 639 give 640. A maximum below the minimum gives zero or less, which
    // both checks refuse.
    return LE16(h + hXMax) - LE16(h + hXMin) + 1;
}

int HeaderHeight(const Byte* h) {
    return LE16(h + hYMax) - LE16(h + hYMin) + 1;
}

// Each plane's row must hold its pixels.
bool BytesPerLineHold(const Byte* h) {
    // Example: 640 pixels at 1 bit need at least 80 bytes a line.
    return std::int64_t(LE16(h + hBytesPerLine)) * 8 >=
           std::int64_t(HeaderWidth(h)) * h[hBitsPerPixel];
}
} // namespace

// The loader's own header checks, so that a file is accepted exactly when
// its header lets it load.
bool TPCXGraphic::AcceptsStream(TStream& Stream) {
    const std::int64_t start = Stream.Position();
    bool ok = false;
    Byte h[128];
    // The stream must hold more than the header, and the stream position is restored whatever the
    // outcome.
    if (Remaining(Stream) > 128 && Stream.Read(h, 128) == 128) {
        ok = Manufacturer(h) && HeaderWidth(h) > 0 && HeaderHeight(h) > 0 &&
             LayoutKnown(h[hPlanes], h[hBitsPerPixel]) && BytesPerLineHold(h);
    }
    Stream.SetPosition(start);
    return ok;
}

bool TPCXGraphic::ReadHeader(TStream& Stream) {
    TReaderGraphic::ReadHeader(Stream);
    if (Stream.Read(FHeader, 128) != 128) return false;
    if (!Manufacturer(FHeader)) return false;
    TImageProperties& p = FImageProperties;
    p.Width = HeaderWidth(FHeader);
    p.Height = HeaderHeight(FHeader);
    p.SamplesPerPixel = FHeader[hPlanes];
    p.BitsPerSample = FHeader[hBitsPerPixel];
    p.BitsPerPixel = static_cast<Byte>(p.SamplesPerPixel * p.BitsPerSample);
    p.XResolution = LE16(FHeader + hHRes);
    p.YResolution = LE16(FHeader + hVRes);
    // Example: 3 planes of 8 bits give 24 and RGB, while 4 planes of 1 bit give 4 and indexed
    // colour.
    p.ColorScheme = p.SamplesPerPixel * p.BitsPerSample > 8 ? csRGB : csIndexed;
    // Any encoding byte other than 1 is read as raw data.
    p.Compression = FHeader[hEncoding] == 1 ? ctRLE : ctNone;
    p.Version = FHeader[hVersion];
    return p.Width > 0 && p.Height > 0;
}

void TPCXGraphic::LoadFromStream(TStream& Stream) {
    BeginLoad(Stream);
    if (!ReadHeader(Stream)) RaiseReaderError(SInvalidImage, {HeaderLabel});
    const TImageProperties& p = FImageProperties;
    const int planes = p.SamplesPerPixel;
    const int bits = p.BitsPerSample;
    // ReadHeader does not check the layout, so it is checked here before the format is chosen.
    if (!LayoutKnown(planes, bits)) RaiseReaderError(SInvalidColorFormat, {Label});
    const bool fourPlanes = planes == 4 && bits == 1;
    const bool truecolor = planes == 3 && bits == 8;

    TColorManager& cm = FColorManager;
    cm.SetSourceOptions(0);
    cm.SetSourceColorScheme(static_cast<TColorScheme>(p.ColorScheme));
    cm.SetTargetColorScheme(p.ColorScheme == csIndexed ? csIndexed : csBGR);
    cm.SetSourceBitsPerSample(static_cast<Byte>(bits));
    // There is no 2-bit bitmap, so 2-bit pixels get a 4-bit target; the row loop widens them.
    cm.SetTargetBitsPerSample(static_cast<Byte>(p.BitsPerPixel == 2 ? 4 : bits));
    cm.SetSourceSamplesPerPixel(static_cast<Byte>(planes));
    cm.SetTargetSamplesPerPixel(static_cast<Byte>(planes));
    const TPixelFormat format = fourPlanes ? pf4bit : cm.TargetPixelFormat();
    CheckImageSize(p.Width, p.Height, BitsPerPixel(format), HeaderLabel);

    if (!BytesPerLineHold(FHeader)) RaiseReaderError(SInvalidImage, {HeaderLabel});
    const std::int64_t bytesPerLine = LE16(FHeader + hBytesPerLine);
    const std::int64_t rowBytes = planes * bytesPerLine;
    // Example: 3 planes of 640 bytes make 1920 bytes a row.
    const std::int64_t imageBytes = rowBytes * p.Height;

    // Palette.
    TPalette palette;
    // The pixel data runs to the stream's end unless a trailing palette is found below.
    std::int64_t dataEnd = Stream.Size();
    const Word paletteType = LE16(FHeader + hPaletteType);
    if (FHeader[hVersion] == 3 && BitsPerPixel(format) > 1) {
        palette = SystemPalette16();
    } else if (format == pf1bit) {
        // A two-colour picture keeps the two colours its header lists.
        // Black-and-white files mostly leave those entries alike (zeros), and
        // files of the versions without palette hold nothing there: black
        // and white for them.
        const Byte* colors = FHeader + hColorMap;
        const Byte version = FHeader[hVersion];
        // The header's two colours are used only when the two entries differ and the version and
        // palette type can carry colours.
        if (version != 0 && version != 3 && paletteType != 2 &&
            std::memcmp(colors, colors + 3, 3) != 0) {
            const std::span<const Byte> table(colors, 6);
            palette = cm.CreateColorPalette({&table, 1}, pfInterlaced8Triple, 2);
        } else {
            palette = cm.CreateGrayscalePalette(false);
        }
    } else if (format == pf4bit) {
        if (paletteType == 2) {
            palette = cm.CreateGrayscalePalette(false);
        } else {
            const std::span<const Byte> table(FHeader + hColorMap, 48);
            palette = cm.CreateColorPalette({&table, 1}, pfInterlaced8Triple, 16);
        }
    } else if (format == pf8bit) {
        const std::int64_t here = Stream.Position();
        // The stream, counted from where the picture starts, must hold the header plus the
        // 769-byte trailer: the marker byte 12 and then 256 triples.
        if (Stream.Size() - FBasePosition >= 128 + 769) {
            Stream.SetPosition(Stream.Size() - 769);
            Byte marker = 0;
            Byte table[768];
            if (Stream.Read(&marker, 1) == 1 && marker == 12 && Stream.Read(table, 768) == 768) {
                const std::span<const Byte> t(table, 768);
                palette = cm.CreateColorPalette({&t, 1}, pfInterlaced8Triple, 256);
                // The data is cut short of the trailer, so the decoder never reads palette bytes
                // as pixels.
                dataEnd = Stream.Size() - 769;
            } else if (paletteType == 2) {
                palette = cm.CreateGrayscalePalette(false);
            }
        } else if (paletteType == 2) {
            palette = cm.CreateGrayscalePalette(false);
        }
        // Returns to the first byte of pixel data after looking at the trailer.
        Stream.SetPosition(here);
    }

    TPCXRLEDecoder decoder;
    CheckDataHolds(dataEnd - Stream.Position(), p.Compression == ctRLE ? decoder.MaxExpansion() : 1,
                   imageBytes, Label);
    SetPixelFormat(format);
    // No palette is set for true colour, nor for 8-bit pictures that have neither a trailing table
    // nor grey type 2.
    if (!palette.Empty()) SetPalette(palette);
    SetSize(p.Width, p.Height);

    std::vector<Byte> data;
    if (p.Compression == ctRLE) {
        std::vector<Byte> packed = ReadUpTo(Stream, dataEnd - Stream.Position());
        // The buffer is zero-filled. The decoder advances dst, so the distance dst has moved shows
        // how much was unpacked.
        data.assign(static_cast<std::size_t>(imageBytes), 0);
        const Byte* src = packed.data();
        Byte* dst = data.data();
        decoder.Decode(src, dst, static_cast<std::int64_t>(packed.size()), imageBytes);
        // A file cut short is refused rather than shown in part.
        if (dst - data.data() < imageBytes) RaiseReaderError(SStreamReadError, {Label});
    } else {
        data.resize(static_cast<std::size_t>(imageBytes));
        ReadExact(Stream, data.data(), imageBytes, Label);
    }

    ProgressStart(STransfering);
    const int width = p.Width;
    for (int y = 0; y < p.Height; ++y) {
        // Each row holds all planes one after another, each bytesPerLine long.
        const Byte* row = data.data() + y * rowBytes;
        Byte* line = ScanLine(y);
        if (fourPlanes) {
            // Plane k gives bit k of each 4-bit pixel.
            for (int x = 0; x < width; ++x) {
                // Example: x = 10 reads byte 1 of each plane at shift 5, and plane k supplies bit
                // k of the index.
                const int byte = x >> 3;
                const int shift = 7 - (x & 7);
                Byte v = 0;
                for (int k = 0; k < 4; ++k)
                    v |= static_cast<Byte>(((row[k * bytesPerLine + byte] >> shift) & 1) << k);
                // Even pixels go to the high nibble and odd pixels to the low nibble of each
                // output byte.
                if (x & 1)
                    line[x >> 1] = static_cast<Byte>((line[x >> 1] & 0xF0) | v);
                else
                    line[x >> 1] = static_cast<Byte>((line[x >> 1] & 0x0F) | (v << 4));
            }
        } else if (bits == 2) {
            // Indices are widened to 4 bits unchanged: they point into the
            // same palette entries.
            for (int x = 0; x < width; ++x) {
                // Four pixels to a byte, most significant first. Example: x = 5 reads byte 1 at
                // shift 4.
                const Byte v = static_cast<Byte>((row[x >> 2] >> (6 - 2 * (x & 3))) & 3);
                if (x & 1)
                    line[x >> 1] = static_cast<Byte>((line[x >> 1] & 0xF0) | v);
                else
                    line[x >> 1] = static_cast<Byte>((line[x >> 1] & 0x0F) | (v << 4));
            }
        } else if (truecolor) {
            // The three planes are separate rows of bytesPerLine each; the converter interleaves
            // them into the BGR line.
            const Byte* sources[3] = {row, row + bytesPerLine, row + 2 * bytesPerLine};
            cm.ConvertPixels(sources, line, width);
        } else {
            // Single planes of 1, 4 or 8 bits go through the colour manager set up above.
            cm.ConvertRow(row, line, width);
        }
        ProgressRow(y);
    }
    ProgressEnd();
}

std::unique_ptr<TGraphic> CreatePCXGraphic() {
    return std::make_unique<TPCXGraphic>();
}
