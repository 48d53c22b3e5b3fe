#pragma once
// The optimisation of an exported animation: the optimiser's steps, in the
// order that lets each of them work (colour tables are packed once frames
// are cropped, so that a small frame carries only the colours it shows),
// and two choices of how frames are stored that change nothing on screen.
//
// The cheaper of the ways a transparent frame may be stored. Where a frame
// drawn over the picture before it shows that picture unchanged, a pixel may
// be the transparent index or the colour beneath it (when the frame's table
// holds that colour): the animation looks the same either way, but the coded
// size differs. Turning every such pixel transparent (what merging frames
// does) cuts a frame's changes apart into runs of transparent and opaque
// pixels; a frame whose content moves codes shorter filled in, so that its
// plain colour areas run on unbroken.
#include "gif/GifImage.h"

// The pixels of frame work worth a thread of its own (a 728 x 90 frame
// weighed three ways is about a millisecond, a thread start some
// microseconds): a batch of the usual banner frames already fills the cores.
constexpr long long ParallelPixels = 1LL << 16;

// Merges, crops and cleans up (steps 0x07), stores each frame the cheaper
// way, packs the colour tables and crops again (0x0D), then shares the first
// frame's table. The animation is shown exactly as before, for as long.
struct TExportOptimizeCounts {
    int Recoded = 0; // frames StoreCheaperCodings changed
    int Shared = 0;  // frames using the shared table
};
// Threads: the threads that weigh the frames' codings (0: as many cores as
// the frames' size makes worth it); the result is the same whatever the
// count.
TExportOptimizeCounts OptimizeForExport(TGIFImage& Image, int Threads = 0);

// For each transparent frame drawn over what the frames before it left (the
// frame before it keeps its picture: disposal 0 or 1), keeps the shortest
// coding of three: the pixels as they stand, every transparent pixel filled
// in with the colour beneath it, or each free pixel (transparent, or showing
// the colour beneath it) taking the value of the pixel coded before it when
// it can. Pixels over a restored area are left as they are. Nothing is
// shown differently; the transparent index may end up unused (the clean-up
// step of the optimiser drops it). Returns the number of frames changed.
int StoreCheaperCodings(TGIFImage& Image, int Threads = 0);

// Makes the first frame's colour table the global one, and lets each later
// frame whose colours it holds use it instead of its own table when that
// codes shorter (the frame's table is written out, the global one's wider
// codes are not). Returns the number of frames using the global table.
int ShareColorTable(TGIFImage& Image, int Threads = 0);
