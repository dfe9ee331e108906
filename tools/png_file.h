// PNG output of a rendered frame, and input for tests.
//
// Pixels are the renderer's words: red in bits 0-7, green 8-15, blue 16-23,
// alpha 24-31, rows from the bottom row up. The PNG is 8-bit RGB, or RGBA
// with `alpha`, with the image's top row first, as image viewers show it.
// RGB is what the window shows: the kernel's alpha is a blend of the
// transfer entries' alphas, not coverage, and viewers that honour it would
// show an opaque volume as partly transparent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvx {

bool writePng(const std::string& path, const uint32_t* pixels, unsigned width, unsigned height,
              bool alpha, std::string& error);

// Reads any PNG as 8-bit RGBA into the same word layout as writePng takes.
bool readPng(const std::string& path, std::vector<uint32_t>& pixels, unsigned& width,
             unsigned& height, std::string& error);

}  // namespace cvx
