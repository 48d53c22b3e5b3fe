/*
 * Draws the program's icon and its document icon at any pixel size and writes them as RGBA PNG
 * files. Each icon is a list of layers, each a signed-distance shape with a vertical gradient and
 * a rim. DrawDesktopIcon samples every layer at each pixel centre, lays it over the earlier ones
 * in premultiplied floats, and converts to 8-bit colour once at the end. SavePng32 builds the PNG
 * bytes in memory with zlib, and WriteDesktopIcons runs both steps for each size into "NxN/apps"
 * and "NxN/mimetypes" folders.
 */
#include "resources/DesktopIcons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <zlib.h>

#include "platform/base/Exception.h"
#include "platform/base/FileNames.h"
#include "raster/RasterCore.h"

namespace {

// Shapes are signed distances in icon units (the icon spans 0..1 both
// ways), negative inside: one drawing serves every size, with edges
// antialiased over exactly one pixel and rims of a width in pixels.
using TDistance = std::function<float(float X, float Y)>;

struct TVec {
    float X, Y;
};

// Qx and Qy measure how far the point lies beyond the box shrunk by Radius; outside a corner the
// distance is hypot minus Radius, inside it is the nearer edge, negative. E.g. box 0..1, radius
// 0.1, point 0.5,0.5: Qx = Qy = -0.4, so -0.4 - 0.1 = -0.5.
TDistance RoundRect(float L, float T, float R, float B, float Radius) {
    return [=](float X, float Y) {
        const float Qx = std::abs(X - (L + R) / 2) - ((R - L) / 2 - Radius);
        const float Qy = std::abs(Y - (T + B) / 2) - ((B - T) / 2 - Radius);
        return std::hypot(std::max(Qx, 0.0f), std::max(Qy, 0.0f)) +
               std::min(std::max(Qx, Qy), 0.0f) - Radius;
    };
}

TDistance Polygon(std::vector<TVec> P) {
    return [P = std::move(P)](float X, float Y) {
        float D = std::numeric_limits<float>::max();
        bool Inside = false;
        // J starts at the last vertex so the closing edge is included; with no vertices the loop
        // is skipped and every point is outside at the largest float.
        for (std::size_t I = 0, J = P.size() - 1; I < P.size(); J = I++) {
            const TVec A = P[J], B = P[I];
            const float Ex = B.X - A.X, Ey = B.Y - A.Y, Wx = X - A.X, Wy = Y - A.Y;
            // The projection onto the edge is clamped to the segment, so distances past an end are
            // measured to the end point.
            const float T = std::clamp((Wx * Ex + Wy * Ey) / (Ex * Ex + Ey * Ey), 0.0f, 1.0f);
            D = std::min(D, std::hypot(Wx - Ex * T, Wy - Ey * T));
            // Even-odd crossing test on a ray to the right; for a horizontal edge the first test
            // is false, so the division by Ey is never reached.
            if ((A.Y > Y) != (B.Y > Y) && X < A.X + (Y - A.Y) * Ex / Ey) Inside = !Inside;
        }
        return Inside ? -D : D;
    };
}

// The program's emblem: a five-pointed star, one point up.
TDistance Star(float Cx, float Cy, float Outer, float Inner) {
    std::vector<TVec> P;
    for (int I = 0; I < 10; ++I) {
        // Ten vertices 36 degrees apart, starting straight up because Y grows downward; even ones
        // lie on Outer, odd ones on Inner.
        const float A = -std::numbers::pi_v<float> / 2 + float(I) * std::numbers::pi_v<float> / 5;
        const float R = I % 2 == 0 ? Outer : Inner;
        P.push_back({Cx + R * std::cos(A), Cy + R * std::sin(A)});
    }
    return Polygon(std::move(P));
}

// A shape filled with a vertical gradient from Top (at Y0) to Bottom (at
// Y1) inside a rim of colour Rim.
struct TLayer {
    TDistance Shape;
    TColor32 Top, Bottom, Rim;
    // Gradient ends in icon units; the colour is Top above Y0 and Bottom below Y1.
    float Y0, Y1;
};

constexpr TColor32 BannerTop = 0xFF4A78E0, BannerBottom = 0xFF17307E, BannerRim = 0xFF0D1B4A;
constexpr TColor32 StarTop = 0xFFFFF59D, StarBottom = 0xFFFF8F00, StarRim = 0xFFA85A00;
constexpr TColor32 LineTop = 0xFFFFFFFF, LineBottom = 0xFFDCE6F8;
constexpr TColor32 PageTop = 0xFFFFFFFF, PageBottom = 0xFFE4EBF3, PageRim = 0xFF7D8FA3;

// The banner of the program's icon, scaled into the box L, T, R, B.
std::vector<TLayer> Banner(float L, float T, float R, float B) {
    const float W = R - L, H = B - T;
    auto X = [&](float U) { return L + U * W; };
    auto Y = [&](float V) { return T + V * H; };
    // The two lines are 0.15 of the banner height thick, rounded at the ends by half that.
    const float Line = 0.15f * H;
    return {{RoundRect(L, T, R, B, 0.17f * H), BannerTop, BannerBottom, BannerRim, T, B},
            {Star(X(0.27f), Y(0.52f), 0.36f * H, 0.15f * H), StarTop, StarBottom, StarRim,
             Y(0.16f), Y(0.88f)},
            {RoundRect(X(0.53f), Y(0.3f), X(0.91f), Y(0.3f) + Line, Line / 2), LineTop,
             LineBottom, LineBottom, Y(0.3f), Y(0.3f) + Line},
            {RoundRect(X(0.53f), Y(0.58f), X(0.8f), Y(0.58f) + Line, Line / 2), LineTop,
             LineBottom, LineBottom, Y(0.58f), Y(0.58f) + Line}};
}

std::vector<TLayer> Layers(TDesktopIcon Icon) {
    // Any icon other than diProgram gets a page with a folded corner and a smaller banner placed
    // on the page.
    if (Icon == diProgram) return Banner(0.03f, 0.2f, 0.97f, 0.8f);
    std::vector<TLayer> L = {
        {Polygon({{0.16f, 0.03f}, {0.62f, 0.03f}, {0.86f, 0.27f}, {0.86f, 0.97f}, {0.16f, 0.97f}}),
         PageTop, PageBottom, PageRim, 0.03f, 0.97f},
        {Polygon({{0.62f, 0.03f}, {0.86f, 0.27f}, {0.62f, 0.27f}}), 0xFFF4F7FB, 0xFFC3CFDC,
         PageRim, 0.03f, 0.27f}};
    for (TLayer& B : Banner(0.22f, 0.44f, 0.8f, 0.78f))
        L.push_back(std::move(B));
    return L;
}

// Only shifts 16, 8 and 0 are used, so a colour's alpha byte never enters a layer.
float Channel(TColor32 C, int Shift) {
    return float((C >> Shift) & 0xFF) / 255.0f;
}

} // namespace

void DrawDesktopIcon(TDesktopIcon Icon, int Size, TBitmap32& Dest) {
    Dest.SetDimensions(Size, Size);
    if (Size <= 0) return;
    // Composed in premultiplied floats, stored once at the end.
    std::vector<std::array<float, 4>> Acc(std::size_t(Size) * std::size_t(Size), {0, 0, 0, 0});
    // The rim is one pixel wide per 64 pixels of icon, at least 0.75, e.g. 2 pixels at 128 and
    // 0.75 at 32.
    const float RimWidth = std::max(0.75f, float(Size) / 64.0f);
    for (const TLayer& L : Layers(Icon)) {
        for (int y = 0; y < Size; ++y) {
            const float Y = (float(y) + 0.5f) / float(Size);
            const float T = std::clamp((Y - L.Y0) / (L.Y1 - L.Y0), 0.0f, 1.0f);
            for (int x = 0; x < Size; ++x) {
                // Distance scaled from icon units to pixels, so the edge ramp below is one pixel
                // wide at every size.
                const float D = L.Shape((float(x) + 0.5f) / float(Size), Y) * float(Size);
                // D = -0.5 covers fully, D = 0.5 not at all, a centre exactly on the edge gets
                // 0.5.
                const float Cover = std::clamp(0.5f - D, 0.0f, 1.0f);
                if (Cover <= 0) continue;
                // Rim is 1 within RimWidth of the edge and fades to 0 inside it: at size 128, D =
                // -1 gives 1 (rim colour), D = -3 gives 0 (gradient fill).
                const float Rim = std::clamp(RimWidth + 0.5f + D, 0.0f, 1.0f);
                std::array<float, 4>& P = Acc[std::size_t(y) * std::size_t(Size) + std::size_t(x)];
                for (int C = 0; C < 3; ++C) {
                    const int Shift = 16 - 8 * C;
                    const float Fill =
                        Channel(L.Top, Shift) + (Channel(L.Bottom, Shift) - Channel(L.Top, Shift)) * T;
                    const float Colour = Fill + (Channel(L.Rim, Shift) - Fill) * Rim;
                    // Each layer is opaque, so its premultiplied colour is Colour times Cover,
                    // laid over what earlier layers left.
                    P[C] = Colour * Cover + P[C] * (1 - Cover);
                }
                P[3] = Cover + P[3] * (1 - Cover);
            }
        }
    }
    for (int y = 0; y < Size; ++y) {
        TColor32* Row = Dest.ScanLine(y);
        for (int x = 0; x < Size; ++x) {
            const std::array<float, 4>& P = Acc[std::size_t(y) * std::size_t(Size) + std::size_t(x)];
            // Fully transparent pixels are written as 0, which also avoids dividing by zero when
            // unpremultiplying.
            if (P[3] <= 0) {
                Row[x] = 0;
                continue;
            }
            auto Byte8 = [](float V) { return int(std::lround(std::clamp(V, 0.0f, 1.0f) * 255)); };
            Row[x] = MakeColor32(Byte8(P[0] / P[3]), Byte8(P[1] / P[3]), Byte8(P[2] / P[3]),
                                 Byte8(P[3]));
        }
    }
    Dest.Changed();
}

void SavePng32(const TBitmap32& Bitmap, const std::string& FileName) {
    const int W = Bitmap.Width(), H = Bitmap.Height();
    // PNG stores lengths, sizes and checksums big-endian.
    const auto Be32 = [](uLong V) {
        return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
    };
    std::string Png("\x89PNG\r\n\x1a\n", 8);
    auto Chunk = [&](const char* Type, const std::string& Data) {
        const std::string Body = std::string(Type, 4) + Data;
        // Each chunk is its length, type, data and a CRC-32 taken over type and data.
        Png += Be32(uLong(Data.size())) + Body +
               Be32(crc32(0, reinterpret_cast<const Bytef*>(Body.data()), uInt(Body.size())));
    };
    // 8 bits a sample, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    Chunk("IHDR", Be32(uLong(W)) + Be32(uLong(H)) + std::string("\x08\x06\x00\x00\x00", 5));
    // Each row starts with its filter, 0 (none): icons are small.
    std::string Raw;
    Raw.reserve(std::size_t(H) * (std::size_t(W) * 4 + 1));
    for (int y = 0; y < H; ++y) {
        Raw += '\0';
        const TColor32* Row = Bitmap.ScanLine(y);
        for (int x = 0; x < W; ++x)
            Raw += {char(RedComponent(Row[x])), char(GreenComponent(Row[x])),
                    char(BlueComponent(Row[x])), char(AlphaComponent(Row[x]))};
    }
    // compressBound gives room for the worst case, so compress2 fails only for reasons other than
    // space; its zlib stream is the form IDAT holds.
    uLongf Packed = compressBound(uLong(Raw.size()));
    std::string Idat(Packed, '\0');
    if (compress2(reinterpret_cast<Bytef*>(Idat.data()), &Packed,
                  reinterpret_cast<const Bytef*>(Raw.data()), uLong(Raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw EFCreateError("Cannot create file \"" + FileName + "\". Out of memory.");
    // Cut to the size compress2 actually produced.
    Idat.resize(Packed);
    Chunk("IDAT", Idat);
    Chunk("IEND", "");
    // The file is written only after the whole image is built, so a compression failure leaves no
    // file from this call.
    SaveFileAtomic(FileName, Png);
}

int WriteDesktopIcons(const std::string& Folder, const std::string& ProgramName,
                      const std::string& DocumentName, const std::vector<int>& Sizes) {
    int Written = 0;
    for (const int Size : Sizes) {
        // E.g. size 48 gives Folder/48x48/, then apps/ProgramName.png and
        // mimetypes/DocumentName.png inside it.
        const std::string SizeFolder = IncludeTrailingPathDelimiter(Folder) +
                                       std::to_string(Size) + "x" + std::to_string(Size) + "/";
        for (const auto& [Icon, Kind, Name] :
             {std::tuple{diProgram, "apps", ProgramName},
              std::tuple{diDocument, "mimetypes", DocumentName}}) {
            if (!ForceDirectories(SizeFolder + Kind))
                throw EFCreateError("Cannot create folder \"" + SizeFolder + Kind + "\".");
            TBitmap32 B;
            DrawDesktopIcon(Icon, Size, B);
            SavePng32(B, SizeFolder + Kind + "/" + Name + ".png");
            ++Written;
        }
    }
    // Two files per entry of Sizes when nothing throws; a size listed twice rewrites the same
    // files but is counted again.
    return Written;
}
