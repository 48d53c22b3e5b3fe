/*
 * Decodes JPEG-compressed TIFF strips through the JPEG library. A TContext holds the library's
 * decompress object, an error manager and a memory source. Each library call runs inside one of
 * the Guarded helpers, whose setjmp catches the longjmp from OnErrorExit and turns it into a false
 * return that the decoder raises as EDecoderError. DecodeInit creates the object and reads any
 * shared tables. Each strip then rereads a header from its own data, is checked against the image
 * properties, has its rows read and is finished, while FRowsDone counts rows across strips until
 * DecodeEnd or the destructor destroys the object.
 */
#include "imageio/DecoderJpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "imageio/PictureColors.h"

namespace {

// The library reports fatal errors through error_exit, which must not
// return: it jumps back to the guard of the call in progress.
struct TErrorManager {
    // Pub must stay the first member: OnErrorExit casts the library's error manager pointer back
    // to TErrorManager to reach Jump.
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

// Static, so the pointer FillInputBuffer hands to the library stays valid for as long as the
// library reads from it.
const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};

} // namespace

// Its address goes into client_data, so the callbacks can find it; the unique_ptr keeps that
// address fixed while the library holds it.
struct TTIFFJPEGDecoder::TContext {
    jpeg_decompress_struct Info{};
    TErrorManager Error{};
    jpeg_source_mgr Source{};
    const JOCTET* Data = nullptr;
    std::size_t Size = 0;
    // Set only once jpeg_create_decompress has returned, so GuardedDestroy never destroys an
    // object that was never created.
    bool Created = false;
    TTIFFJPEGDecoder* Owner = nullptr;

    void Warn(const std::string& Text) {
        if (Owner && Owner->OnWarning) Owner->OnWarning(SJPEGWarningCaption, Text);
    }
};

namespace {

// Reads back the context that GuardedCreate stored in client_data.
TTIFFJPEGDecoder::TContext* ContextOf(j_common_ptr Info) {
    return static_cast<TTIFFJPEGDecoder::TContext*>(Info->client_data);
}

// Jumps to whichever guard called setjmp last; that is why every Guarded helper sets its own jump
// point before it calls the library.
[[noreturn]] void OnErrorExit(j_common_ptr Info) {
    std::longjmp(reinterpret_cast<TErrorManager*>(Info->err)->Jump, 1);
}

void OnOutputMessage(j_common_ptr Info) {
    char text[JMSG_LENGTH_MAX];
    (*Info->err->format_message)(Info, text);
    ContextOf(Info)->Warn(text);
}

void InitSource(j_decompress_ptr) {}

// Running out of data is a warning: an end-of-image marker is supplied so
// that the library finishes with what it has.
boolean FillInputBuffer(j_decompress_ptr Info) {
    // The data is given in one piece, so the library only asks for more when all of it has been
    // used. Each further request warns again and gives the end marker again.
    ContextOf(reinterpret_cast<j_common_ptr>(Info))->Warn(SJPEGUnexpectedEnd);
    Info->src->next_input_byte = EndOfImage;
    Info->src->bytes_in_buffer = 2;
    return TRUE;
}

// A skip that goes past the end of the data goes through FillInputBuffer, which warns once for
// each refill.
void SkipInputData(j_decompress_ptr Info, long Count) {
    if (Count <= 0) return;
    jpeg_source_mgr* src = Info->src;
    while (Count > static_cast<long>(src->bytes_in_buffer)) {
        Count -= static_cast<long>(src->bytes_in_buffer);
        FillInputBuffer(Info);
    }
    src->next_input_byte += Count;
    src->bytes_in_buffer -= static_cast<std::size_t>(Count);
}

void TermSource(j_decompress_ptr) {}

// Points the library at the whole buffer. This is called again for each strip, because each
// strip's data lives somewhere else.
void SetSource(TTIFFJPEGDecoder::TContext& c, const Byte* Data, std::size_t Size) {
    c.Source.init_source = InitSource;
    c.Source.fill_input_buffer = FillInputBuffer;
    c.Source.skip_input_data = SkipInputData;
    c.Source.resync_to_restart = jpeg_resync_to_restart;
    c.Source.term_source = TermSource;
    c.Source.next_input_byte = Data;
    c.Source.bytes_in_buffer = Size;
    c.Info.src = &c.Source;
}

// Each library call runs under a guard; nothing with a destructor lives in
// the guarded frames.
bool GuardedCreate(TTIFFJPEGDecoder::TContext& c) {
    // The handlers are installed before the jump point and before the create call, so a failure
    // inside creation already comes back here.
    c.Info.err = jpeg_std_error(&c.Error.Pub);
    c.Error.Pub.error_exit = OnErrorExit;
    c.Error.Pub.output_message = OnOutputMessage;
    if (setjmp(c.Error.Jump)) return false;
    jpeg_create_decompress(&c.Info);
    c.Info.client_data = &c;
    c.Created = true;
    return true;
}

bool GuardedReadTables(TTIFFJPEGDecoder::TContext& c, const Byte* Data, std::size_t Size,
                       int& Result) {
    // With require_image FALSE, a stream that holds only tables returns JPEG_HEADER_TABLES_ONLY
    // instead of an error; DecodeInit checks for that value.
    if (setjmp(c.Error.Jump)) return false;
    SetSource(c, Data, Size);
    Result = jpeg_read_header(&c.Info, FALSE);
    return true;
}

bool GuardedReadHeader(TTIFFJPEGDecoder::TContext& c, const Byte* Data, std::size_t Size) {
    if (setjmp(c.Error.Jump)) return false;
    // Aborting resets the object for a new stream while keeping the tables already loaded, so
    // abbreviated strips can use the shared tables.
    jpeg_abort_decompress(&c.Info);
    SetSource(c, Data, Size);
    jpeg_read_header(&c.Info, TRUE);
    return true;
}

bool GuardedStart(TTIFFJPEGDecoder::TContext& c) {
    if (setjmp(c.Error.Jump)) return false;
    jpeg_start_decompress(&c.Info);
    return true;
}

// As many rows as the library gives per call, straight into their places.
bool GuardedReadRows(TTIFFJPEGDecoder::TContext& c, Byte* const* Rows, std::int64_t Count) {
    if (setjmp(c.Error.Jump)) return false;
    for (std::int64_t r = 0; r < Count && c.Info.output_scanline < c.Info.output_height;) {
        // Each call asks for at most 65536 rows. The loop stops early when the library returns no
        // rows or the image has no rows left.
        const JDIMENSION want = JDIMENSION(std::min<std::int64_t>(Count - r, 1 << 16));
        const JDIMENSION got = jpeg_read_scanlines(&c.Info, const_cast<JSAMPARRAY>(Rows + r), want);
        if (got == 0) break;
        r += got;
    }
    return true;
}

bool GuardedFinish(TTIFFJPEGDecoder::TContext& c) {
    if (setjmp(c.Error.Jump)) return false;
    // Finishing with rows still unread would be a library error, so a strip that was not read to
    // the end is aborted instead.
    if (c.Info.output_scanline < c.Info.output_height)
        jpeg_abort_decompress(&c.Info);
    else
        jpeg_finish_decompress(&c.Info);
    return true;
}

void GuardedDestroy(TTIFFJPEGDecoder::TContext& c) {
    if (!c.Created) return;
    // Cleared first, so a second call (for example from the destructor after DecodeEnd) does
    // nothing.
    c.Created = false;
    jpeg_destroy_decompress(&c.Info);
}

} // namespace

TTIFFJPEGDecoder::TTIFFJPEGDecoder(const TImageProperties& Properties, std::vector<Byte> Tables)
    : FProperties(Properties), FTables(std::move(Tables)) {}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder() {
    if (FContext) GuardedDestroy(*FContext);
}

void TTIFFJPEGDecoder::DecodeInit() {
    // Any earlier context is destroyed and the row count starts again from zero.
    if (FContext) GuardedDestroy(*FContext);
    FContext = std::make_unique<TContext>();
    FContext->Owner = this;
    FRowsDone = 0;
    TContext& c = *FContext;
    if (!GuardedCreate(c)) throw EDecoderError(SJPEGStartError);
    if (!FTables.empty()) {
        int result = 0;
        if (!GuardedReadTables(c, FTables.data(), FTables.size(), result))
            throw EDecoderError(SJPEGTablesError);
        // The tag must hold tables only; a stream that also carries an image is refused.
        if (result != JPEG_HEADER_TABLES_ONLY) throw EDecoderError(SJPEGTablesError);
    }
}

void TTIFFJPEGDecoder::DecodeEnd() {
    if (FContext) GuardedDestroy(*FContext);
    FContext.reset();
}

void TTIFFJPEGDecoder::Decode(const Byte*& Source, Byte*& Dest, std::int64_t PackedSize,
                              std::int64_t UnpackedSize) {
    if (PackedSize <= 0) return;
    const std::int64_t rows = DecodeStrip(Source, PackedSize, UnpackedSize, Dest, {});
    // Source always moves past the whole strip, but Dest moves only by the rows actually written
    // times the row size this strip found.
    Source += PackedSize;
    Dest += rows * FRowBytes;
}

std::int64_t TTIFFJPEGDecoder::DecodeRows(const Byte* Source, std::int64_t PackedSize,
                                          std::int64_t UnpackedSize, std::span<Byte* const> Rows) {
    if (PackedSize <= 0 || Rows.empty()) return 0;
    return DecodeStrip(Source, PackedSize, UnpackedSize, nullptr, Rows);
}

std::int64_t TTIFFJPEGDecoder::DecodeStrip(const Byte* Source, std::int64_t PackedSize,
                                           std::int64_t UnpackedSize, Byte* Dest,
                                           std::span<Byte* const> Rows) {
    // Decoding without DecodeInit creates the context here.
    if (!FContext) DecodeInit();
    TContext& c = *FContext;
    auto fail = [&]() -> void {
        GuardedFinish(c);
        throw EDecoderError(SJPEGDamaged);
    };
    if (!GuardedReadHeader(c, Source, static_cast<std::size_t>(PackedSize))) fail();

    // The strip must hold exactly the rows the image expects of it.
    std::int64_t stripRows =
        FProperties.RowsPerStrip.empty() ? FProperties.Height : FProperties.RowsPerStrip.front();
    // Example: Height 100 with RowsPerStrip 16. The seventh strip starts with FRowsDone 96, so
    // rows is 4, and its JPEG height must be exactly 4.
    std::int64_t rows = std::min<std::int64_t>(stripRows, FProperties.Height - FRowsDone);
    if (rows <= 0 || c.Info.image_width != static_cast<JDIMENSION>(FProperties.Width) ||
        c.Info.image_height != static_cast<JDIMENSION>(rows)) {
        GuardedFinish(c);
        throw EDecoderError(SJPEGStripSizeError);
    }
    // TIFF's default planar configuration is contiguous: all samples in one
    // JPEG stream.
    int components = FProperties.PlanarConfig == 2 ? 1 : FProperties.SamplesPerPixel;
    if (c.Info.num_components != components) {
        GuardedFinish(c);
        throw EDecoderError(SJPEGComponentCountError);
    }
    if (c.Info.data_precision != FProperties.BitsPerSample) {
        GuardedFinish(c);
        throw EDecoderError(SJPEGPrecisionError);
    }
    int h = 1, v = 1;
    if (FProperties.ColorScheme == csYCbCr && FProperties.YCbCrSubSampling.size() >= 2) {
        h = FProperties.YCbCrSubSampling[0];
        v = FProperties.YCbCrSubSampling[1];
    }
    for (int i = 0; i < c.Info.num_components; ++i) {
        // Only the first (luma) component carries the TIFF subsampling. For YCbCrSubSampling 2,2
        // it must be 2 by 2, and the two chroma components must each be 1 by 1.
        int wantH = i == 0 ? h : 1, wantV = i == 0 ? v : 1;
        if (c.Info.comp_info[i].h_samp_factor != wantH ||
            c.Info.comp_info[i].v_samp_factor != wantV) {
            GuardedFinish(c);
            throw EDecoderError(SJPEGSamplingError);
        }
    }
    if (components == 3) {
        // The colour space is taken from the TIFF properties rather than from the library's guess.
        // Output uses the library's BGR extension.
        c.Info.jpeg_color_space = FProperties.ColorScheme == csYCbCr ? JCS_YCbCr : JCS_RGB;
        c.Info.out_color_space = JCS_EXT_BGR;
    } else if (components == 1) {
        c.Info.jpeg_color_space = JCS_GRAYSCALE;
        c.Info.out_color_space = JCS_GRAYSCALE;
    } else {
        // Any other component count is delivered unconverted.
        c.Info.out_color_space = c.Info.jpeg_color_space;
    }
    if (!GuardedStart(c)) fail();
    std::int64_t rowBytes = std::int64_t(c.Info.output_width) * c.Info.output_components;
    // Example: width 100 with 3 components gives 300 bytes a row, so an UnpackedSize of 4800 is 16
    // rows, while 4850 is refused.
    if (rowBytes <= 0 || UnpackedSize % rowBytes != 0) {
        GuardedFinish(c);
        throw EDecoderError(SJPEGFractionalLineError);
    }
    std::int64_t wanted = std::min<std::int64_t>(UnpackedSize / rowBytes, c.Info.output_height);
    if (Rows.empty()) {
        // Without caller rows, pointers into Dest one row after another are built. They are kept
        // in FRowPointers so that the span still points at live memory while the rows are read.
        FRowPointers.resize(std::size_t(wanted));
        for (std::int64_t r = 0; r < wanted; ++r)
            FRowPointers[std::size_t(r)] = Dest + r * rowBytes;
        Rows = FRowPointers;
    }
    wanted = std::min<std::int64_t>(wanted, std::int64_t(Rows.size()));
    if (!GuardedReadRows(c, Rows.data(), wanted)) fail();
    GuardedFinish(c);
    // Advances by the strip's full row count, even when fewer rows were written, so the next
    // strip's expected height stays right.
    FRowsDone += rows;
    FRowBytes = rowBytes;
    return wanted;
}
