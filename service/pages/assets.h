#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tnk::service {

// The service's pictures are drawn in code, so no file on disk is ever served.

struct Rgb
{
    std::uint8_t r, g, b;
};

// Encodes an image of palette indexes (row by row, each below palette.size(), at most 128
// colours) as a GIF89a file.
std::string encodeGif(int width, int height, const std::vector<Rgb>& palette,
                      const std::vector<std::uint8_t>& pixels);

// tnkaimg/1616GeZi.gif: one 16x16 cell of a light grid (lines on its top and left edges).
const std::string& gridCellGif();

// mainimg/crvbg.gif: a light, quiet page background tile.
const std::string& pageBackgroundGif();

} // namespace tnk::service
