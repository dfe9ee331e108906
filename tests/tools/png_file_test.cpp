#include "tools/png_file.h"

#include <png.h>

#include "fixture_files.h"

namespace {

class PngFileTest : public fixture::TempDirTest {};

// 3 x 2 pixels, every word different in every byte, alpha not 255.
const std::vector<uint32_t> kPixels = {
    0x80112233u, 0x7f445566u, 0x01778899u,  // bottom row
    0xffaabbccu, 0x00ddeeffu, 0x40102030u,  // top row
};

TEST_F(PngFileTest, WithAlphaRoundTripKeepsWordsAndPutsTopRowFirst) {
    std::string file = path("frame.png");
    std::string error;
    ASSERT_TRUE(cvx::writePng(file, kPixels.data(), 3, 2, true, error)) << error;

    std::vector<uint32_t> back;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(cvx::readPng(file, back, w, h, error)) << error;
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(back, kPixels);

    // Independently of readPng: libpng's own top-down read gives the top row
    // first, as R, G, B, A bytes.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ((std::vector<uint8_t>{rgba.begin(), rgba.begin() + 4}),
              (std::vector<uint8_t>{0xcc, 0xbb, 0xaa, 0xff}));
    EXPECT_EQ((std::vector<uint8_t>{rgba.end() - 4, rgba.end()}),
              (std::vector<uint8_t>{0x99, 0x88, 0x77, 0x01}));
}

// By default the file holds what the window shows: red, green and blue,
// no alpha channel, so every viewer shows the pixels opaque.
TEST_F(PngFileTest, DefaultIsRgbWithoutAlpha) {
    std::string file = path("rgb.png");
    std::string error;
    ASSERT_TRUE(cvx::writePng(file, kPixels.data(), 3, 2, false, error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    png_image_free(&image);

    std::vector<uint32_t> back;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(cvx::readPng(file, back, w, h, error)) << error;
    ASSERT_EQ(back.size(), kPixels.size());
    for (size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k], kPixels[k] | 0xff000000u) << k;
}

TEST_F(PngFileTest, Errors) {
    std::string error;
    EXPECT_FALSE(cvx::writePng(path("no/such/dir.png"), kPixels.data(), 3, 2, false, error));
    EXPECT_NE(error.find("no/such/dir.png"), std::string::npos) << error;
    EXPECT_FALSE(cvx::writePng(path("empty.png"), kPixels.data(), 0, 2, true, error));
    EXPECT_NE(error.find("0x2"), std::string::npos) << error;

    std::vector<uint32_t> pixels;
    unsigned w = 0, h = 0;
    std::string notPng = writeText("not.png", "plain text, not an image");
    EXPECT_FALSE(cvx::readPng(notPng, pixels, w, h, error));
    EXPECT_NE(error.find(notPng), std::string::npos) << error;
}

}  // namespace
