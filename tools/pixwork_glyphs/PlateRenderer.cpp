#include "tools/pixwork_glyphs/PlateRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>

#include "platform/Text1251.h"

struct TPlateRenderer::TFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace {

void Fill(TGreyImage& image, int x0, int y0, int x1, int y1, uint8_t level)
{
    for (int y = std::max(0, y0); y < std::min(image.Height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.Width, x1); ++x)
            image.Pixels[static_cast<size_t>(y) * image.Width + x] = level;
}

}  // namespace

std::string PlateAlphabet1251()
{
    return "0123456789АВЕКМНОРСТУХ";   // narrow literals compile to code page 1251
}

TPlateRenderer::TPlateRenderer(const std::string& fontPath) : FFont(std::make_unique<TFont>())
{
    if (FT_Init_FreeType(&FFont->library) != 0)
        throw std::runtime_error("FreeType cannot start");
    if (FT_New_Face(FFont->library, fontPath.c_str(), 0, &FFont->face) != 0) {
        FT_Done_FreeType(FFont->library);
        throw std::runtime_error("cannot load font " + fontPath);
    }
}

void TPlateRenderer::SetSize(int charPx, char16_t code) const
{
    // Plate characters are condensed to 3/4 of the font's own width; the letter О less (4/5), so
    // that, as on a real plate, it is clearly wider for its height than the digit 0: the reader
    // tells the two apart by that ratio (1.38), and at 3/4 the letter stood at 1.35, a pixel from it.
    const FT_UInt width = code == u'\u041E' ? charPx * 4 / 5 : charPx * 3 / 4;
    FT_Set_Pixel_Sizes(FFont->face, width, static_cast<FT_UInt>(charPx));
}

TPlateRenderer::~TPlateRenderer()
{
    FT_Done_Face(FFont->face);
    FT_Done_FreeType(FFont->library);
}

int TPlateRenderer::TextWidth(const std::string& text1251, int charPx, int spacingPx) const
{
    int width = 0;
    for (size_t i = 0; i < text1251.size(); ++i) {
        const char16_t code = platform::Cp1251ToUnicode(static_cast<unsigned char>(text1251[i]));
        SetSize(charPx, code);
        if (FT_Load_Char(FFont->face, code, FT_LOAD_DEFAULT) != 0)
            continue;
        width += static_cast<int>(FFont->face->glyph->advance.x >> 6) + (i + 1 < text1251.size() ? spacingPx : 0);
    }
    return width;
}

int TPlateRenderer::CapHeight(int charPx) const
{
    int height = 0;
    for (char c : PlateAlphabet1251()) {
        const char16_t code = platform::Cp1251ToUnicode(static_cast<unsigned char>(c));
        SetSize(charPx, code);
        if (FT_Load_Char(FFont->face, code, FT_LOAD_RENDER) == 0)
            height = std::max(height, FFont->face->glyph->bitmap_top);
    }
    return height;
}

void TPlateRenderer::DrawText(TGreyImage& image, int x, int baselineY, const std::string& text1251, int charPx,
                              int spacingPx, uint8_t ink) const
{
    for (char c : text1251) {
        const char16_t code = platform::Cp1251ToUnicode(static_cast<unsigned char>(c));
        SetSize(charPx, code);
        if (FT_Load_Char(FFont->face, code, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = FFont->face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned col = 0; col < bm.width; ++col) {
                const int px = x + g->bitmap_left + static_cast<int>(col);
                const int py = baselineY - g->bitmap_top + static_cast<int>(r);
                if (px < 0 || py < 0 || px >= image.Width || py >= image.Height)
                    continue;
                const int a = bm.buffer[r * bm.pitch + col];
                uint8_t& p = image.Pixels[static_cast<size_t>(py) * image.Width + px];
                p = static_cast<uint8_t>((p * (255 - a) + ink * a + 127) / 255);
            }
        x += static_cast<int>(g->advance.x >> 6) + spacingPx;
    }
}

TGreyImage TPlateRenderer::Render(const TPlateScene& scene) const
{
    TGreyImage image;
    image.Width = scene.Width;
    image.Height = scene.Height;
    image.Pixels.resize(static_cast<size_t>(scene.Width) * scene.Height);
    // A gentle vertical gradient for the road scene.
    for (int y = 0; y < scene.Height; ++y) {
        const int level = std::clamp(scene.Background - 20 + 40 * y / std::max(1, scene.Height), 0, 255);
        Fill(image, 0, y, scene.Width, y + 1, static_cast<uint8_t>(level));
    }
    const int textWidth = TextWidth(scene.Text1251, scene.CharPx, scene.SpacingPx);
    const int capHeight = CapHeight(scene.CharPx);
    const int plateW = textWidth + 2 * scene.MarginPx, plateH = capHeight + 2 * scene.MarginPx;
    if (scene.Distractors) {
        // Car body around the plate and a dark windscreen above it.
        Fill(image, scene.PlateX - 260, scene.PlateY - 200, scene.PlateX + plateW + 260, scene.PlateY + plateH + 120,
             static_cast<uint8_t>(std::clamp(scene.Background + 60, 0, 255)));
        Fill(image, scene.PlateX - 180, scene.PlateY - 330, scene.PlateX + plateW + 180, scene.PlateY - 240, 40);
    }
    Fill(image, scene.PlateX - 4, scene.PlateY - 4, scene.PlateX + plateW + 4, scene.PlateY + plateH + 4, 20);
    Fill(image, scene.PlateX, scene.PlateY, scene.PlateX + plateW, scene.PlateY + plateH, 235);
    DrawText(image, scene.PlateX + scene.MarginPx, scene.PlateY + scene.MarginPx + capHeight, scene.Text1251,
             scene.CharPx, scene.SpacingPx, 25);

    uint32_t state = scene.Seed * 2654435761u + 12345u;
    if (scene.NoiseAmplitude > 0) {
        for (uint8_t& p : image.Pixels) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>((state >> 16) % (2 * scene.NoiseAmplitude + 1)) - scene.NoiseAmplitude;
            p = static_cast<uint8_t>(std::clamp(p + noise, 0, 255));
        }
    }
    return image;
}
