/*
 * Turns an RGB image into PNG text in memory through libpng. EncodePng owns the output string, the
 * row pointers and the libpng structures, while Write makes the calls that may jump out on an
 * error, so cleanup happens in one place whatever the outcome.
 */
#include <png.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "platform/captcha/digits.h"

namespace captcha {

namespace {

// Called by libpng for each piece of output; the io pointer is the string given to
// png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Given explicitly because libpng would replace a null flush with its default, which treats the io
// pointer as a FILE.
void Flush(png_structp) {}

// libpng reports errors by longjmp: no object with a destructor may live in this frame past setjmp.
bool Write(png_structp png, png_infop info, const Image& image, png_bytep* rows) {
    // Returns zero at first; a libpng error comes back here with another value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One fixed filter and a light compression level: a fraction of the default's time for a slightly larger file.
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string EncodePng(const Image& image) {
    // The row pointers below rely on this exact size.
    if (image.width < 1 || image.height < 1 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        throw CaptchaError("image size does not match its pixels");
    std::string out;
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw CaptchaError("png: cannot create the writer");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw CaptchaError("png: cannot create the header");
    }
    png_set_write_fn(png, &out, Append, Flush);
    const bool ok = Write(png, info, image, rows.data());
    // Runs before the throw, so a failed encoding frees the structures too.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw CaptchaError("png: encoding failed");
    return out;
}

}  // namespace captcha
