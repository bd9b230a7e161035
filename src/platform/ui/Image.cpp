// Decoding (PNG through cairo, JPEG through libjpeg), the bundle lookup with its
// "@2x" variants, and JPEG/PNG encoding.
#include "platform/ui/Image.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

namespace {

// No picture of the app comes near this; a header that claims more is hostile
// or broken, and is refused before any pixels are allocated (a few header
// bytes could otherwise ask for gigabytes).
constexpr uint64_t kMaximumPixels = uint64_t(4096) * 4096;

// The length test comes first, so memcmp does not read past a short buffer. The signature alone
// decides, and decode and the bundle lookup both rely on it rather than on the file extension.
bool isPng(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool isJpeg(const uint8_t* data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

// --- PNG through cairo's stream reader ---

struct ReadCursor {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

// cairo asks for an exact number of bytes and has no notion of a short read, so too few remaining
// bytes is an error and nothing is copied. The offset does not pass size, which keeps the
// subtraction from wrapping.
cairo_status_t readFromCursor(void* closure, unsigned char* out, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->size - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, cursor->data + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// The size from the header chunk, which must come first.
bool pngSizeIsAcceptable(const uint8_t* data, size_t size) {
    // The 8-byte signature is followed by the chunk length at 8, the type at 12, the width at 16
    // and the height at 20, so 24 bytes are enough to read both sizes.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    auto word = [&](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    // The product of two 32-bit words fits in 64 bits, so huge claimed sides cannot wrap round to
    // a small number. Only the area counts: 8192 x 2048 is exactly the limit and passes.
    return uint64_t(word(16)) * word(20) <= kMaximumPixels;
}

// What cairo will make of a PNG, read from its chunks before the pixels:
// 8-bit samples (cairo gives other depths formats of its own), alpha from the
// colour type or a transparency chunk.
struct PngShape {
    int width = 0, height = 0;
    bool hasAlpha = false;
};
// Walks the chunk list without decompressing anything, so that an Image can report its size and
// alpha before it is decoded. No value means the caller has to decode at once to learn the shape.
std::optional<PngShape> pngShape(const uint8_t* data, size_t size) {
    // 33 bytes are the signature (8) and the whole header chunk: length and type (8), data (13)
    // and checksum (4).
    if (size < 33 || !pngSizeIsAcceptable(data, size)) return std::nullopt;
    auto word = [&](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    PngShape shape;
    shape.width = int(word(16));
    shape.height = int(word(20));
    const uint8_t bitDepth = data[24], colourType = data[25];
    // A zero side gives an area of 0, which passes the pixel limit, so it is refused here.
    if (shape.width <= 0 || shape.height <= 0 || bitDepth != 8) return std::nullopt;
    // Bit 4 of the colour type marks an alpha channel: type 6 (RGBA) has it, type 2 (RGB) does
    // not.
    shape.hasAlpha = (colourType & 4) != 0;
    for (size_t at = 8; at + 8 <= size;) {
        const uint32_t length = word(at);
        // A transparency chunk has to precede the pixel data, so hasAlpha is settled once the
        // first IDAT is reached.
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) return shape;
        if (std::memcmp(data + at + 4, "tRNS", 4) == 0) shape.hasAlpha = true;
        // The chunk's data and its 4-byte checksum must fit in what is left. The loop condition
        // guarantees at + 8 <= size, and the length is compared before it is subtracted, so
        // neither subtraction wraps.
        if (length > size - at - 8 || size - at - 8 - length < 4) break;
        // Length, type and checksum take 12 bytes besides the data: the header chunk at 8 with 13
        // data bytes leads to 8 + 12 + 13 = 33.
        at += 12 + size_t(length);
    }
    return std::nullopt;  // no pixels
}

// Returns a surface whose single reference belongs to the caller, or null.
cairo_surface_t* decodePng(const uint8_t* data, size_t size) {
    if (!pngSizeIsAcceptable(data, size)) return nullptr;
    ReadCursor cursor{data, size, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromCursor, &cursor);
    // On failure cairo returns a surface in an error state, not null, and it still has to be
    // destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// --- JPEG through libjpeg; its fatal errors jump back instead of exiting ---

struct JpegErrorManager {
    // Must stay the first member: libjpeg knows only the address of base, and jpegErrorExit casts
    // it back to the whole struct to find the jump buffer.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp branch of
// whichever of decodeJpeg or encodeJpeg is running.
void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    longjmp(manager->jump, 1);
}

// Replaces the default output, which would print libjpeg's messages to stderr.
void jpegSilence(j_common_ptr) {}

// No C++ objects with destructors live between setjmp and longjmp here.
cairo_surface_t* decodeJpeg(const uint8_t* data, size_t size) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.output_message = jpegSilence;
    // The variable changes after setjmp and is read after longjmp. Without volatile its value
    // would be indeterminate there, and the cleanup could miss the surface or destroy a wrong
    // pointer.
    cairo_surface_t* volatile surface = nullptr;
    // setjmp returns 0 when first called; each later failure, from libjpeg or from the checks
    // below, comes back here with 1. The surface is null if the failure came before it was
    // created.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Checked between reading the header and starting decompression, before the surface is
    // allocated. Jumping uses the same cleanup as libjpeg's own errors.
    if (uint64_t(info.image_width) * info.image_height > kMaximumPixels) longjmp(errors.jump, 1);
#ifdef JCS_EXTENSIONS
    // Straight into cairo's little-endian xRGB words.
    info.out_color_space = JCS_EXT_BGRX;
#else
    info.out_color_space = JCS_RGB;
#endif
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) longjmp(errors.jump, 1);
    // cairo wants a flush before its pixels are touched directly, and a mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
#ifdef JCS_EXTENSIONS
    // jpeg_read_scanlines advances output_scanline itself. Rows are placed by stride, which may be
    // larger than width * 4.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + static_cast<size_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
#else
    // The row buffer belongs to libjpeg's image pool and is released with it, so an error jump
    // does not leak it.
    JSAMPARRAY buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                  info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) {
        // Saved before the read, because reading advances output_scanline to the next row.
        const unsigned line = info.output_scanline;
        jpeg_read_scanlines(&info, buffer, 1);
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(line) * stride);
        const unsigned char* in = buffer[0];
        for (int x = 0; x < width; ++x) {
            if (info.output_components == 1) {
                out[x] = 0xFF000000u | (uint32_t(in[x]) << 16) | (uint32_t(in[x]) << 8) | in[x];
            } else {
                // Packs three bytes into one word: 0x12, 0x34, 0x56 become 0xFF123456.
                out[x] = 0xFF000000u | (uint32_t(in[3 * x]) << 16) | (uint32_t(in[3 * x + 1]) << 8) | in[3 * x + 2];
            }
        }
    }
#endif
    cairo_surface_mark_dirty(surface);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return surface;
}

// Writes the pixels into a malloc'd buffer that the caller frees; false on error.
bool encodeJpeg(cairo_surface_t* surface, int quality, unsigned char** out, unsigned long* outSize) {
    // Reads the surface memory directly as 32-bit words, so the caller must have flushed it first.
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.output_message = jpegSilence;
    JSAMPARRAY buffer;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // The caller passes a null buffer, so libjpeg allocates the output itself and enlarges it as
    // needed.
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The order matters: the defaults depend on in_color_space, and they would overwrite a quality
    // that was set earlier.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                       static_cast<JDIMENSION>(width) * 3, 1);
    // jpeg_write_scanlines advances next_scanline, which ends the loop after the last row.
    while (info.next_scanline < info.image_height) {
        // Premultiplied colour written as is: transparent parts come out black.
        const auto* in = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(info.next_scanline) * stride);
        unsigned char* row = buffer[0];
        for (int x = 0; x < width; ++x) {
            // The casts keep the low 8 bits: 0xFF123456 shifted by 16 is 0xFF12, stored as 0x12.
            // The alpha byte is thus left out.
            row[3 * x] = static_cast<unsigned char>(in[x] >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(in[x] >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(in[x]);
        }
        jpeg_write_scanlines(&info, buffer, 1);
    }
    // Writes out the remaining data and sets the final buffer and size, so it has to run before
    // the struct is destroyed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<platform::Bytes*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The caller owns the returned surface. Bytes with neither signature give null, as do those the
// matching decoder rejects.
cairo_surface_t* decode(const uint8_t* data, size_t size) {
    if (isPng(data, size)) return decodePng(data, size);
    if (isJpeg(data, size)) return decodeJpeg(data, size);
    return nullptr;
}

// "Card@2x.png" -> 2; anything without such a suffix -> 1.
double scaleFromFileName(const std::string& path) {
    // Only the last path component counts, so a dot or "@2x" in a folder name has no effect.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    // More than three characters are required, so something must precede the suffix: a file called
    // "@2x.png" has scale 1.
    if (name.size() > 3 && name[name.size() - 3] == '@' && name.back() == 'x') {
        const char digit = name[name.size() - 2];
        if (digit >= '1' && digit <= '9') return digit - '0';
    }
    return 1.0;
}

// Allocated on first use and never deleted, so the kept pictures are not destroyed during static
// destruction at exit. There is no lock.
std::map<std::string, ImageRef>& namedCache() {
    static auto* cache = new std::map<std::string, ImageRef>();
    return *cache;
}

std::optional<std::string> findInBundle(const platform::Bundle& bundle, const std::string& base,
                                        const std::string& extension) {
    if (auto path = bundle.pathForResource(base, extension)) return path;
    // Generated pictures may be kept in an "images" folder of the bundle.
    return bundle.pathForResource(base, extension, "images");
}

}  // namespace

// Takes over one reference to the surface, which the destructor releases; callers that keep their
// own must add one first. decoded_ keeps its initial true. The scale is forced above zero because
// size() divides by it.
Image::Image(cairo_surface_t* adoptedSurface, double scale)
    : surface_(adoptedSurface),
      pixelWidth_(cairo_image_surface_get_width(adoptedSurface)),
      pixelHeight_(cairo_image_surface_get_height(adoptedSurface)),
      hasAlpha_(cairo_image_surface_get_format(adoptedSurface) == CAIRO_FORMAT_ARGB32),
      scale_(scale > 0 ? scale : 1.0) {}

Image::Image(platform::Bytes png, int pixelWidth, int pixelHeight, bool hasAlpha, double scale)
    : surface_(nullptr),
      png_(std::make_unique<platform::Bytes>(std::move(png))),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      hasAlpha_(hasAlpha),
      scale_(scale > 0 ? scale : 1.0) {
    // Relaxed order is enough, since no other thread can see the object during construction.
    decoded_.store(false, std::memory_order_relaxed);
}

Image::~Image() {
    // Null when a picture made from PNG bytes is dropped before anyone asked for its pixels.
    if (surface_) cairo_surface_destroy(surface_);
}

cairo_surface_t* Image::surface() const {
    // Threads that arrive together wait until one of them has finished decoding, and then all see
    // the same surface_. For an adopted surface the block leaves at once, as there is no png_.
    std::call_once(decodeOnce_, [this] {
        if (!png_) return;
        surface_ = decodePng(png_->data(), png_->size());
        const cairo_format_t format = hasAlpha_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
        // pixelWidth_, pixelHeight_ and hasAlpha_ were already handed out from the header, so the
        // decoded surface has to agree with them. Otherwise pixelAt, for one, would check its
        // bounds against the wrong size.
        if (!surface_ || cairo_image_surface_get_width(surface_) != pixelWidth_ ||
            cairo_image_surface_get_height(surface_) != pixelHeight_ ||
            cairo_image_surface_get_format(surface_) != format) {
            // Its header promised what its pixels do not hold: the picture
            // keeps its size and shows nothing.
            platform::log("+[UIImage imageNamed:] unreadable image pixels (" + std::to_string(pixelWidth_) + " x " +
                          std::to_string(pixelHeight_) + ")");
            if (surface_) cairo_surface_destroy(surface_);
            // cairo clears new image surfaces, so the replacement is transparent, or black for a
            // picture without alpha.
            surface_ = cairo_image_surface_create(format, pixelWidth_, pixelHeight_);
        }
        // The encoded bytes are not needed again, whether or not decoding worked.
        png_.reset();
        // Stored last, with release order: a thread that reads true through isDecoded also sees
        // the finished surface_.
        decoded_.store(true, std::memory_order_release);
    });
    return surface_;
}

void Image::decodeTogether(const std::vector<const Image*>& images) {
    std::vector<const Image*> pending;
    // Null entries are skipped. A picture listed twice does no harm, because surface() decodes it
    // once.
    for (const Image* image : images)
        if (image && !image->isDecoded()) pending.push_back(image);
    if (pending.empty()) return;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // Each thread takes the next free index from the atomic counter, so a thread that gets a
        // large picture does not hold up the rest.
        for (size_t i = next++; i < pending.size(); i = next++) pending[i]->surface();
    };
    // Small pictures are many and quick: a thread for every few of them.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // With 10 pictures and 8 cores this is min(2, 7, 3) = 2 helpers. Fewer than four pictures, or
    // a single core, give none, and the caller decodes everything itself.
    const size_t helpers = std::min<size_t>({pending.size() / 4, cores - 1, 3});
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) threads.push_back(platform::startThread(work));
    work();
    // The helpers use pending and next by reference, so they must end before this function
    // returns. After the joins every listed picture is decoded.
    for (auto& thread : threads) thread.join();
}

ImageRef Image::withPngDecodedLater(platform::Bytes png, double scale) {
    const auto shape = pngShape(png.data(), png.size());
    // Without a usable shape, such as for a sample depth other than 8 bits, the PNG is decoded
    // right away, and the result may be null.
    if (!shape) return withData(png, scale);
    return ImageRef(new Image(std::move(png), shape->width, shape->height, shape->hasAlpha, scale));
}

ImageRef Image::withSurface(cairo_surface_t* surface, double scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        return nullptr;
    }
    // The pixel code here reads 32-bit words, so surfaces in other formats are refused.
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return nullptr;
    // The constructor adopts a reference; this extra one leaves the caller's own untouched.
    cairo_surface_reference(surface);
    return ImageRef(new Image(surface, scale));
}

ImageRef Image::withData(const platform::Bytes& data, double scale) {
    cairo_surface_t* surface = decode(data.data(), data.size());
    if (!surface) return nullptr;
    // No extra reference here: decode returned a fresh surface, and the image takes it over.
    return ImageRef(new Image(surface, scale));
}

ImageRef Image::withContentsOfFile(const std::string& path) {
    auto bytes = platform::readFile(path);
    if (!bytes) return nullptr;
    return withData(*bytes, scaleFromFileName(path));
}

ImageRef Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    auto& cache = namedCache();
    // The key is the name as given, so "Card" and "Card.png" are separate entries even when they
    // find the same file.
    if (auto found = cache.find(name); found != cache.end()) return found->second;
    ImageRef image = named(name, platform::Bundle::main());
    // Failures are not kept, so the next call for that name searches the bundle again.
    if (image) cache[name] = image;
    return image;
}

ImageRef Image::named(const std::string& name, const platform::Bundle& bundle) {
    if (name.empty()) return nullptr;
    std::string base = name;
    std::vector<std::string> extensions = {"png", "jpg", "jpeg"};
    // Only a known extension is split off. "Card.png" searches for "Card" as png alone, while
    // "icon.v2" stays whole and is tried with all three extensions. A leading dot does not count
    // as a separator.
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
        const std::string ext = name.substr(dot + 1);
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
            base = name.substr(0, dot);
            extensions = {ext};
        }
    }
    // The variant of the screen's scale first, then smaller ones.
    const double screenScale = Screen::mainScreen().scale();
    std::vector<std::string> variants;
    if (screenScale >= 3.0) variants.push_back(base + "@3x");
    if (screenScale >= 2.0) variants.push_back(base + "@2x");
    variants.push_back(base);

    for (const std::string& variant : variants) {
        for (const std::string& ext : extensions) {
            if (auto path = findInBundle(bundle, variant, ext)) {
                auto bytes = platform::readFile(*path);
                // PNGs are judged by their header and decoded later; other readable bytes are
                // decoded now. The image's scale comes from the file actually found, not from the
                // screen.
                if (bytes && isPng(bytes->data(), bytes->size())) {
                    if (ImageRef image = withPngDecodedLater(std::move(*bytes), scaleFromFileName(*path))) return image;
                } else if (bytes) {
                    if (ImageRef image = withData(*bytes, scaleFromFileName(*path))) return image;
                }
                // An unreadable file does not end the search; the next extension or smaller
                // variant is tried.
                platform::log("+[UIImage imageNamed:] unreadable image " + *path);
            }
        }
    }
    return nullptr;
}

void Image::clearNamedCache() { namedCache().clear(); }

ImageRef Image::draw(Size points, double scale, bool opaque, const std::function<void(GraphicsContext&)>& drawing) {
    if (scale <= 0) scale = 1.0;
    // The fraction is cut off: 33.3 points at scale 2 are 66.6, so 66 pixels. Negative sizes
    // become 0.
    const int width = std::max(0, static_cast<int>(points.width * scale));
    const int height = std::max(0, static_cast<int>(points.height * scale));
    cairo_surface_t* surface =
        cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    if (drawing) {
        cairo_t* cr = cairo_create(surface);
        // Makes one user-space unit a point, so the drawing code need not know the scale.
        cairo_scale(cr, scale, scale);
        GraphicsContext context(cr, scale);
        drawing(context);
        cairo_destroy(cr);
    }
    cairo_surface_flush(surface);
    return ImageRef(new Image(surface, scale));
}

Size Image::size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }

bool Image::hasAlpha() const { return hasAlpha_; }

uint32_t Image::pixelAt(int x, int y) const {
    // Tested before surface() is called, so a point outside the picture does not trigger decoding.
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return 0;
    cairo_surface_t* pixels = surface();
    cairo_surface_flush(pixels);
    const unsigned char* data = cairo_image_surface_get_data(pixels);
    const int stride = cairo_image_surface_get_stride(pixels);
    uint32_t argb = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
    // In RGB24 the top byte is undefined, so a picture without alpha counts as opaque whatever is
    // stored there.
    uint32_t a = hasAlpha() ? argb >> 24 : 0xFF;
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Also keeps the divisions below from dividing by zero.
    if (a == 0) return 0;
    if (a < 0xFF) {
        // Undoes the premultiplication, with a / 2 added for rounding: r = 64 at a = 128 gives
        // (16320 + 64) / 128 = 128. The limit of 255 catches a colour larger than its alpha.
        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    return (r << 24) | (g << 16) | (b << 8) | a;
}

// The copy shares the surface and holds its own reference, so either image may go first. A picture
// not decoded yet is decoded here.
ImageRef Image::stretchable(ImageCapInsets capInsets) const {
    cairo_surface_t* pixels = surface();
    cairo_surface_reference(pixels);
    ImageRef copy(new Image(pixels, scale_));
    copy->capInsets_ = capInsets;
    return copy;
}

// Leaves a stretchable strip one point wide: for a 100-point width and a left cap of 20, the right
// cap is 100 - 20 - 1 = 79. A cap that reaches the far edge gives 0 instead of a negative value.
ImageRef Image::stretchable(double leftCapWidth, double topCapHeight) const {
    const Size s = size();
    ImageCapInsets insets;
    insets.left = leftCapWidth;
    insets.top = topCapHeight;
    // A zero cap leaves that axis unstretched by caps: the whole picture scales.
    insets.right = leftCapWidth > 0 ? std::max(0.0, s.width - leftCapWidth - 1) : 0;
    insets.bottom = topCapHeight > 0 ? std::max(0.0, s.height - topCapHeight - 1) : 0;
    return stretchable(insets);
}

std::optional<platform::Bytes> Image::jpegData(double quality) const {
    // 0.8 becomes 80. The result is held between 1 and 100, so a quality of 0 encodes at 1.
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
    cairo_surface_t* pixels = surface();
    cairo_surface_flush(pixels);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = encodeJpeg(pixels, q, &buffer, &size);
    std::optional<platform::Bytes> result;
    // The bytes are copied because libjpeg's buffer comes from malloc and has to be released with
    // free.
    if (ok && buffer) result = platform::Bytes(buffer, buffer + size);
    std::free(buffer);
    return result;
}

std::optional<platform::Bytes> Image::pngData() const {
    platform::Bytes bytes;
    // cairo delivers the file in pieces, which appendToBytes joins in order. If it fails midway,
    // the partial bytes are discarded.
    if (cairo_surface_write_to_png_stream(surface(), appendToBytes, &bytes) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return bytes;
}

}  // namespace platform::ui
