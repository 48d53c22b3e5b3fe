// The export's fast paths against the plain forms they replace, on random
// pictures: the octree palette and the reduced indices (memo of leaves, runs
// added at once, nearest colour by cells or by exact match) against a tree
// walked for every pixel and a search over every entry; the LZW coder
// (direct string table) against the coder that asks its hash table for
// every pixel.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "gif/ColorReduction.h"
#include "gif/GifPixelEncoders.h"
#include "platform/classes/Stream.h"
#include "platform/graphics/Bitmap.h"

namespace {

// The octree as first written: one walk from the root per pixel, a fold
// after every addition that leaves too many leaves.
struct TPlainOctree {
    // A leaf sums the channels and counts the pixels that reached it; an inner node is also linked
    // through Next into its level's Reducible list.
    struct TNode {
        bool Leaf = false;
        std::int64_t Count = 0, R = 0, G = 0, B = 0;
        std::array<std::unique_ptr<TNode>, 8> Child;
        TNode* Next = nullptr;
    };
    std::unique_ptr<TNode> Root;
    // Reducible[level] heads a list of that level's inner nodes not yet folded, newest first;
    // Leaves counts the current leaves and Max is the palette size the folds keep to.
    std::array<TNode*, 8> Reducible{};
    int Leaves = 0, Max;
    explicit TPlainOctree(int MaxColors) : Max(MaxColors) {}

    // Nodes at level 8 are leaves, one per exact 24-bit colour; shallower nodes go to the front of
    // their level's list, so the newest is folded first.
    std::unique_ptr<TNode> Make(int Level) {
        auto n = std::make_unique<TNode>();
        if (Level == 8) {
            n->Leaf = true;
            ++Leaves;
        } else {
            n->Next = Reducible[Level];
            Reducible[Level] = n.get();
        }
        return n;
    }
    void Add(int r, int g, int b) {
        if (!Root) Root = Make(0);
        TNode* n = Root.get();
        // Each level takes bit 7 - level of red, green and blue as the child index: r = 0x80, g =
        // 0, b = 0xFF gives 4 | 0 | 1 = 5 at level 0. The walk ends at level 8 or at an earlier
        // node already folded into a leaf.
        for (int level = 0; !n->Leaf; ++level) {
            const int s = 7 - level;
            const int i = (((r >> s) & 1) << 2) | (((g >> s) & 1) << 1) | ((b >> s) & 1);
            if (!n->Child[i]) n->Child[i] = Make(level + 1);
            n = n->Child[i].get();
        }
        ++n->Count;
        n->R += r;
        n->G += g;
        n->B += b;
        // Folding picks the deepest level with an unfolded node, so every child of that node is
        // already a leaf; their sums move into it and it becomes one leaf, so a node with three
        // children lowers the count by two. An empty list at level 0 ends the loop.
        while (Leaves > Max) {
            int level = 7;
            while (level > 0 && !Reducible[level])
                --level;
            TNode* f = Reducible[level];
            if (!f) break;
            Reducible[level] = f->Next;
            int children = 0;
            for (auto& c : f->Child) {
                if (!c) continue;
                f->Count += c->Count;
                f->R += c->R;
                f->G += c->G;
                f->B += c->B;
                c.reset();
                ++children;
            }
            f->Leaf = true;
            Leaves += 1 - children;
        }
    }
    // Leaves are gathered depth first in child-index order, which fixes the order of the palette
    // entries; each entry is the integer mean of its pixels, and a zero count gives black.
    void Collect(const TNode* n, std::vector<TPaletteEntry>& Out) const {
        if (n->Leaf) {
            TPaletteEntry e{0, 0, 0, 0};
            if (n->Count)
                e = {Byte(n->R / n->Count), Byte(n->G / n->Count), Byte(n->B / n->Count), 0};
            Out.push_back(e);
            return;
        }
        for (const auto& c : n->Child)
            if (c) Collect(c.get(), Out);
    }
};

// Random banner-like pictures: flat runs, a few colours repeated, noise;
// kind 3 scatters Few colours, black among them.
std::unique_ptr<TBitmap> RandomPicture(std::mt19937& Rng, int W, int H, int Kind, int Few = 12) {
    auto bmp = std::make_unique<TBitmap>(W, H, pf32bit);
    std::vector<std::array<Byte, 3>> few(std::size_t(std::max(Few, 1)));
    for (auto& c : few)
        c = {Byte(Rng()), Byte(Rng()), Byte(Rng())};
    few[0] = {0, 0, 0};
    std::array<Byte, 3> c = few[0];
    for (int y = 0; y < H; ++y) {
        Byte* p = bmp->ScanLine(y);
        for (int x = 0; x < W; ++x, p += 4) {
            // The colour carries over from pixel to pixel and row to row. Kind 0 switches to one
            // of the few colours with odds 1 in 16, kind 1 to a random colour with odds 6 in 16,
            // kind 2 draws a gradient with four blue levels, and kind 3 shows each of the Few
            // colours once in its first Few pixels before picking at random, so all of them appear
            // when the picture is large enough.
            const unsigned roll = Rng() % 16;
            if (Kind == 0 && roll == 0) c = few[Rng() % few.size()];
            if (Kind == 1 && roll < 6) c = {Byte(Rng()), Byte(Rng()), Byte(Rng())};
            if (Kind == 2) c = {Byte(x * 255 / W), Byte(y * 255 / H), Byte((Rng() % 4) * 60)};
            if (Kind == 3) c = few[(y * W + x) < Few ? (y * W + x) : Rng() % few.size()];
            // Pixels are stored blue, green, red, alpha, which is why the readers below pass p[2],
            // p[1], p[0] as red, green, blue.
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = 255;
        }
    }
    return bmp;
}

// The LZW coder as first written: a hash-table look-up for every pixel.
std::vector<Byte> PlainLzw(const std::vector<Byte>& Pixels, int W, int H, bool Interlaced,
                           int Bits) {
    // The output starts with the code-size byte; codes are packed low bit first into bucket and
    // flushed byte by byte into sub-blocks of at most 255 bytes, each behind its length.
    std::vector<Byte> out{Byte(Bits)}, block;
    std::uint32_t bucket = 0;
    int inBucket = 0, width = Bits + 1, maxCode = (1 << width) - 1;
    const int clear = 1 << Bits;
    int next = clear + 2;
    bool clearFlag = false;
    std::vector<std::uint32_t> slots(8009);
    auto put = [&](Byte b) {
        block.push_back(b);
        if (block.size() == 255) {
            out.push_back(255);
            out.insert(out.end(), block.begin(), block.end());
            block.clear();
        }
    };
    // After each code the width grows by one once next passes maxCode; at width 12 maxCode becomes
    // 4096, which next never reaches because the table is cleared past 4094. A pending clear
    // instead drops the width back to Bits + 1, after the clear code itself went out at the old
    // width. With Bits = 2: clear is 4, end 5, next starts at 6, width 3, maxCode 7.
    auto send = [&](int code) {
        bucket |= std::uint32_t(code) << inBucket;
        inBucket += width;
        for (; inBucket >= 8; inBucket -= 8, bucket >>= 8)
            put(Byte(bucket));
        if (next > maxCode || clearFlag) {
            if (clearFlag) {
                width = Bits + 1;
                clearFlag = false;
            } else {
                ++width;
            }
            maxCode = width == 12 ? 4096 : (1 << width) - 1;
        }
    };
    // 0xFFFFFFFF marks an empty slot; the clear code is sent with clearFlag set, so the width
    // resets right after it.
    auto clearTable = [&] {
        clearFlag = true;
        std::fill(slots.begin(), slots.end(), 0xFFFFFFFFu);
        next = clear + 2;
        send(clear);
    };
    std::vector<int> rows;
    // Interlaced rows follow four passes starting at rows 0, 4, 2, 1 with steps 8, 8, 4, 2: for H
    // = 5 the order is 0, 4, 2, 1, 3.
    if (Interlaced) {
        for (int pass = 0; pass < 4; ++pass)
            for (int y = (int[]){0, 4, 2, 1}[pass]; y < H; y += (int[]){8, 8, 4, 2}[pass])
                rows.push_back(y);
    } else {
        for (int y = 0; y < H; ++y)
            rows.push_back(y);
    }
    clearTable();
    int prefix = -1;
    for (int y : rows)
        for (int x = 0; x < W; ++x) {
            const int pixel = Pixels[std::size_t(y) * W + x];
            if (prefix < 0) {
                prefix = pixel;
                continue;
            }
            // A string is looked up as its prefix code shifted left by 8 plus the next pixel, and
            // a slot stores that key above a 12-bit code. Probing moves by a step derived from the
            // slot, wrapping below zero, until it meets an empty slot or the key.
            const std::uint32_t key = (std::uint32_t(prefix) << 8) | std::uint32_t(pixel);
            int h = int((key ^ (key >> 4)) % 8009), slot = -1, found = -1;
            for (int probe = 0; probe < 8009; ++probe) {
                if (slots[h] == 0xFFFFFFFFu) {
                    slot = h;
                    break;
                }
                if ((slots[h] >> 12) == key) {
                    found = int(slots[h] & 0xFFF);
                    break;
                }
                h = h == 0 ? 8008 : h - (8009 - h);
                if (h < 0) h += 8009;
            }
            if (found >= 0) {
                prefix = found;
                continue;
            }
            send(prefix);
            prefix = pixel;
            // A miss emits the prefix and starts a new string at the pixel; the pair is stored
            // unless the codes have run past 4094 or no empty slot was found, in which case the
            // table is cleared instead.
            if (next > 4094 || slot < 0) {
                clearTable();
            } else {
                slots[slot] = (key << 12) | std::uint32_t(next++);
            }
        }
    // The last string, the end code clear + 1 and any leftover bits go out, then the last short
    // block and a zero-length block end the data.
    send(prefix);
    send(clear + 1);
    for (; inBucket > 0; inBucket -= std::min(inBucket, 8), bucket >>= 8)
        put(Byte(bucket));
    if (!block.empty()) {
        out.push_back(Byte(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    out.push_back(0);
    return out;
}

} // namespace

TEST(GifFastPaths, OctreePaletteAndIndicesMatchThePlainForms) {
    // Kind 3 has one colour fewer than the palette holds, as many, or one
    // more: up to the palette's size every colour is kept as it is.
    std::mt19937 rng(7);
    // bits is 4 on every third round and 8 otherwise; Few = 2^bits + round % 3 - 1 gives 15
    // colours for 16 entries on round 0, 256 for 256 on round 1 and 257 for 256 on round 2.
    for (int round = 0; round < 12; ++round) {
        const int w = 40 + int(rng() % 200), h = 8 + int(rng() % 60), bits = round % 3 ? 8 : 4;
        const auto pic = RandomPicture(rng, w, h, round % 4, (1 << bits) + round % 3 - 1);
        const auto reduced = ReduceBitmapColors(*pic, rdmOctree, dkNearestColor, bits, nullptr);

        TPlainOctree plain(1 << bits);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Byte* p = pic->ScanLine(y) + x * 4;
                plain.Add(p[2], p[1], p[0]);
            }
        std::vector<TPaletteEntry> colors;
        plain.Collect(plain.Root.get(), colors);
        const TPalette& pal = reduced->Image().Palette;
        // The palette must have 2^bits entries, and those past the plain tree's leaves must be
        // zero.
        ASSERT_EQ(pal.Count(), 1 << bits);
        for (int i = 0; i < pal.Count(); ++i) {
            const TPaletteEntry want = i < int(colors.size()) ? colors[i] : TPaletteEntry{};
            ASSERT_EQ(pal.Entry(i).peRed, want.peRed) << round << " entry " << i;
            ASSERT_EQ(pal.Entry(i).peGreen, want.peGreen);
            ASSERT_EQ(pal.Entry(i).peBlue, want.peBlue);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Byte* p = pic->ScanLine(y) + x * 4;
                // Each index must be the first entry with the smallest squared RGB distance, as a
                // search over every entry finds it; the strict < gives ties to the lower index.
                int best = 0, bestD = 1 << 30;
                for (int i = 0; i < pal.Count(); ++i) {
                    const int dr = pal.Entry(i).peRed - p[2], dg = pal.Entry(i).peGreen - p[1],
                              db = pal.Entry(i).peBlue - p[0];
                    if (dr * dr + dg * dg + db * db < bestD) {
                        bestD = dr * dr + dg * dg + db * db;
                        best = i;
                    }
                }
                ASSERT_EQ(reduced->ScanLine(y)[x], best) << round << " " << x << "," << y;
            }
    }
}

TEST(GifFastPaths, LzwCodesMatchTheHashTableCoder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 12; ++round) {
        const int colors = (int[]){2, 4, 16, 256}[round % 4];
        // bits is the smallest width, never below 2, whose power holds the colours: 2 and 4 give
        // 2, 16 gives 4, 256 gives 8.
        int bits = 2;
        while ((1 << bits) < colors)
            ++bits;
        const int w = 1 + int(rng() % 400), h = 1 + int(rng() % 300);
        std::vector<Byte> pixels(std::size_t(w) * h);
        Byte run = 0;
        for (Byte& p : pixels) {
            // Every third round draws each pixel at random; the other rounds change the run's
            // colour about one pixel in eight, giving long repeated strings.
            if (round % 3 == 0 || rng() % 8 == 0) run = Byte(rng() % colors);
            p = run;
        }
        // Rounds 1, 6 and 11 are interlaced.
        const bool interlaced = round % 5 == 1;
        TMemoryStream out;
        WriteGIFPixelData(out, gpcLZW, pixels, w, h, interlaced, bits, colors);
        const auto* data = static_cast<const Byte*>(out.Memory());
        // The whole output is compared byte for byte, code-size byte and terminator included.
        ASSERT_EQ(std::vector<Byte>(data, data + out.Size()),
                  PlainLzw(pixels, w, h, interlaced, bits))
            << round << ": " << w << "x" << h << " of " << colors;
    }
}
