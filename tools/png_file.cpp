/*
 * Converts between the renderer's bottom-up pixel words and PNG files through libpng's simplified
 * API. writePng hands the words over as they lie, or first packs their red, green and blue bytes
 * into a separate RGB buffer. readPng has libpng convert any PNG to RGBA straight into a word
 * vector. Both pass a negative row stride, so libpng does the flip between bottom-up words and
 * top-down PNG rows, and both report failure through `error` and a false return.
 */
#include "tools/png_file.h"

#include <png.h>

#include <bit>
#include <climits>
#include <cstring>

namespace cvx {

namespace {

// libpng's simplified API takes RGBA bytes; a word with red in its low byte
// is exactly that in memory on a little-endian host. A negative row stride
// tells libpng that the bottom row comes first.
static_assert(std::endian::native == std::endian::little,
              "pixel words are stored as RGBA bytes on little-endian hosts");

// Cap on the pixels readPng will allocate for: 2^28 words of four bytes each is 1 GiB.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

}  // namespace

bool writePng(const std::string& path, const uint32_t* pixels, unsigned width, unsigned height,
              bool alpha, std::string& error) {
    // The width check keeps the row stride, at most four bytes a pixel, within an int before it is
    // negated.
    if (!pixels || width == 0 || height == 0 || uint64_t(width) * 4 > INT_MAX) {
        error = path + ": cannot write an image of " + std::to_string(width) + "x" +
                std::to_string(height) + " pixels";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const void* buffer = pixels;
    std::vector<uint8_t> rgb;
    if (!alpha) {
        const size_t count = size_t(width) * height;
        rgb.resize(count * 3);
        const auto* rgba = reinterpret_cast<const uint8_t*>(pixels);
        // Keeps bytes 0 to 2 of each word (red, green, blue) and drops alpha, so 2x2 pixels give
        // 12 bytes.
        for (size_t k = 0; k < count; ++k) std::memcpy(&rgb[3 * k], &rgba[4 * k], 3);
        buffer = rgb.data();
    }
    const int channels = alpha ? 4 : 3;
    const int stride = -static_cast<int>(width * channels);
    if (!png_image_write_to_file(&image, path.c_str(), 0, buffer, stride, nullptr)) {
        error = path + ": cannot write PNG (" + image.message + ")";
        return false;
    }
    return true;
}

bool readPng(const std::string& path, std::vector<uint32_t>& pixels, unsigned& width,
             unsigned& height, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": cannot read PNG (" + image.message + ")";
        return false;
    }
    if (uint64_t(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        error = path + ": PNG of " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " pixels is too large";
        return false;
    }
    // Set after the header is read, so libpng converts whatever the file holds to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> words(size_t(image.width) * image.height);
    int stride = -static_cast<int>(image.width * 4);
    if (!png_image_finish_read(&image, nullptr, words.data(), stride, nullptr)) {
        error = path + ": cannot read PNG (" + image.message + ")";
        return false;
    }
    // The outputs change only here, so a failed read leaves them as they were.
    pixels = std::move(words);
    width = image.width;
    height = image.height;
    return true;
}

}  // namespace cvx
