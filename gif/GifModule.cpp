/*
 * Registers the GIF picture class for the "gif" extension and for a platform clipboard format at
 * start-up, and unregisters it at shutdown. An atomic flag lets each of the two act once until the
 * other runs; the format id is kept for GIFClipboardFormatID.
 */
#include "gif/GifModule.h"

#include <atomic>

#include "gif/GifExtensions.h"
#include "gif/GifImage.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/Graphic.h"

namespace {
std::atomic<bool> Started{false};
std::atomic<Word> ClipboardFormat{0};
} // namespace

void InitGifModule(int ScreenBitsPerPixel) {
    // exchange returns the earlier value, so a repeated start-up returns at once.
    if (Started.exchange(true)) return;
    TPicture::RegisterFileFormat("gif", sGIFImageDescription, GraphicClassOf<TGIFImage>());
    ClipboardFormat.store(RegisterClipboardFormat(sGIFImageDescription));
    TPicture::RegisterClipboardFormat(ClipboardFormat.load(), GraphicClassOf<TGIFImage>());
    // At 8 bits or fewer, turns on dithering and palette realisation.
    if (ScreenBitsPerPixel < 9) {
        GIFSettings().AutoDither = true;
        GIFSettings().PaletteDevice = true;
    }
    // (Unregistering the class below drops its clipboard format as well.)
}

void DoneGifModule() {
    if (!Started.exchange(false)) return;
    FreeExtensionRegistries();
    TPicture::UnregisterGraphicClass(TGIFImage().ClassName());
}

Word GIFClipboardFormatID() {
    return ClipboardFormat.load();
}
