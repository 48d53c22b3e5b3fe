/*
 * Checks that InitGifModule registers the GIF image class with the picture class (by extension in
 * either case and by class name), adds it to the file filters and registers its clipboard format,
 * that a second call changes nothing and that DoneGifModule undoes all of it. It also checks how
 * the display depth passed at start-up sets the shared dithering settings, and that a picture
 * streams its GIF under the class name. Each test calls DoneGifModule after its last InitGifModule
 * and puts shared settings back, so no registration or setting reaches the next test.
 */
#include <gtest/gtest.h>

#include "gif/GifImage.h"
#include "gif/GifModule.h"
#include "platform/classes/Stream.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/Graphic.h"

TEST(GifModule, RegistersThePictureFormatAndTheClipboardFormat) {
    InitGifModule();
    const TGraphicClass* byExtension = TPicture::FindExtension("gif");
    ASSERT_NE(byExtension, nullptr);
    EXPECT_EQ(byExtension->Name, "TGIFImage");
    EXPECT_NE(TPicture::FindExtension("GIF"), nullptr);
    ASSERT_NE(TPicture::FindGraphicClass("TGIFImage"), nullptr);
    std::unique_ptr<TGraphic> made = byExtension->Create();
    EXPECT_NE(dynamic_cast<TGIFImage*>(made.get()), nullptr);

    EXPECT_NE(GraphicFilter().find("GIF Image (*.gif)|*.gif"), std::string::npos);
    EXPECT_EQ(GraphicFilter("TGIFImage"),
              "Toutes les images (*.gif)|*.gif|GIF Image (*.gif)|*.gif");
    EXPECT_EQ(GraphicExtension("TGIFImage"), "gif");

    // Registered clipboard formats are numbered from 0xC000 up, and registering the same name
    // again returns the same number.
    EXPECT_GE(GIFClipboardFormatID(), 0xC000);
    EXPECT_EQ(GIFClipboardFormatID(), RegisterClipboardFormat("GIF Image"));
    EXPECT_EQ(GetClipboardFormatName(GIFClipboardFormatID()), "GIF Image");

    // A second start-up changes nothing.
    InitGifModule();
    EXPECT_EQ(GraphicFilter("TGIFImage"),
              "Toutes les images (*.gif)|*.gif|GIF Image (*.gif)|*.gif");

    DoneGifModule();
    EXPECT_EQ(TPicture::FindExtension("gif"), nullptr);
    EXPECT_EQ(GraphicFilter("TGIFImage").find("gif"), std::string::npos);
}

TEST(GifModule, LowColourDisplaySwitchesDitheringOn) {
    // GIFSettings is shared, so it is copied here and put back before the last check.
    const TGIFModuleSettings saved = GIFSettings();
    GIFSettings().AutoDither = false;
    GIFSettings().PaletteDevice = false;
    InitGifModule(24);
    EXPECT_FALSE(GIFSettings().AutoDither);
    DoneGifModule();
    // A depth of 8 switches AutoDither and PaletteDevice on, where 24 left AutoDither off.
    InitGifModule(8);
    EXPECT_TRUE(GIFSettings().AutoDither);
    EXPECT_TRUE(GIFSettings().PaletteDevice);
    // With the default flags (dither frames, only on low-colour displays) the
    // image now dithers.
    TGIFImage image;
    EXPECT_TRUE(image.DoDither());
    image.SetPaintFlags(image.PaintFlags() & ~gpfDitherFrames);
    EXPECT_FALSE(image.DoDither());
    DoneGifModule();
    GIFSettings() = saved;
    // With the settings restored, a new image does not dither.
    TGIFImage plain;
    EXPECT_FALSE(plain.DoDither());
}

// A picture in a window description carries its GIF under the class name,
// and the registered class reads every frame back.
TEST(GifModule, PicturesStreamTheirGifUnderTheClassName) {
    InitGifModule();
    TPicture Picture;
    Picture.LoadFromFile(std::string(QM_TEST_DATA_DIR) + "/gif/anim.gif");
    TMemoryStream Stream;
    Picture.WriteData(Stream);
    Stream.SetPosition(0);
    TPicture Copy;
    Copy.ReadData(Stream);
    auto* Gif = dynamic_cast<TGIFImage*>(Copy.Graphic());
    ASSERT_NE(Gif, nullptr);
    EXPECT_EQ(Gif->Images().ItemCount(), 4);
    EXPECT_EQ(Gif->Width(), Picture.Graphic()->Width());
    DoneGifModule();
    // Without the module the class is unknown: the picture stays empty.
    Stream.SetPosition(0);
    TPicture Unknown;
    Unknown.ReadData(Stream);
    EXPECT_EQ(Unknown.Graphic(), nullptr);
}
