#include "service/pages/assets.h"

#include <algorithm>
#include <stdexcept>

namespace tnk::service {

namespace {

void putWord(std::string& out, int value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

} // namespace

std::string encodeGif(int width, int height, const std::vector<Rgb>& palette,
                      const std::vector<std::uint8_t>& pixels)
{
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) || palette.empty() ||
        palette.size() > 128)
        throw std::invalid_argument("encodeGif: bad image");
    for (std::uint8_t p : pixels) {
        if (p >= palette.size())
            throw std::invalid_argument("encodeGif: pixel outside the palette");
    }

    // A 128-entry colour table and 8-bit codes. The codes are literals only, with a clear code
    // often enough that the decoder's table never grows past 8 bits: no compression, but every
    // code is one byte and the encoder stays trivially correct.
    constexpr int minCodeSize = 7;
    constexpr std::uint8_t clearCode = 1 << minCodeSize; // 128
    constexpr std::uint8_t endCode = clearCode + 1;      // 129
    constexpr size_t literalsPerClear = (1 << minCodeSize) - 2;

    std::string out = "GIF89a";
    putWord(out, width);
    putWord(out, height);
    out += static_cast<char>(0x80 | ((minCodeSize - 1) << 4) | (minCodeSize - 1)); // global table of 2^7
    out += '\0';                                                                   // background colour
    out += '\0';                                                                   // pixel aspect
    for (int i = 0; i < (1 << minCodeSize); ++i) {
        const Rgb c = i < static_cast<int>(palette.size()) ? palette[i] : Rgb{0, 0, 0};
        out += static_cast<char>(c.r);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.b);
    }
    out += ',';
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, width);
    putWord(out, height);
    out += '\0'; // no local table, not interlaced
    out += static_cast<char>(minCodeSize);

    std::string codes;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % literalsPerClear == 0)
            codes += static_cast<char>(clearCode);
        codes += static_cast<char>(pixels[i]);
    }
    codes += static_cast<char>(endCode);
    for (size_t pos = 0; pos < codes.size(); pos += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - pos);
        out += static_cast<char>(n);
        out.append(codes, pos, n);
    }
    out += '\0'; // end of the image data
    out += ';';  // trailer
    return out;
}

const std::string& gridCellGif()
{
    static const std::string gif = [] {
        const std::vector<Rgb> palette = {{0xFD, 0xFD, 0xF8}, {0xD4, 0xE0, 0xEC}};
        std::vector<std::uint8_t> pixels(16 * 16, 0);
        for (int i = 0; i < 16; ++i) {
            pixels[i] = 1;      // top edge
            pixels[i * 16] = 1; // left edge
        }
        return encodeGif(16, 16, palette, pixels);
    }();
    return gif;
}

const std::string& pageBackgroundGif()
{
    static const std::string gif = [] {
        const std::vector<Rgb> palette = {{0xFB, 0xFA, 0xF4}, {0xF1, 0xEE, 0xE2}};
        std::vector<std::uint8_t> pixels(32 * 32, 0);
        // A sparse diagonal of dots: texture without pulling the eye from the text.
        for (int y = 0; y < 32; y += 4)
            pixels[y * 32 + (y + 8) % 32] = 1;
        return encodeGif(32, 32, palette, pixels);
    }();
    return gif;
}

} // namespace tnk::service
