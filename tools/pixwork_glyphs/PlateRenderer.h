// Draws synthetic road pictures with a number plate whose characters are rendered from a
// TrueType font, for training and testing the plate reader. Deterministic for a given scene.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TGreyImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;   // rows top-down, no gaps
};

struct TPlateScene {
    int Width = 1280;
    int Height = 720;
    int PlateX = 420;          // top-left corner of the white plate
    int PlateY = 430;
    int CharPx = 60;           // font pixel size of the characters
    int SpacingPx = 10;        // extra gap between characters
    int MarginPx = 22;         // plate border to text
    std::string Text1251;      // plate text in code page 1251
    int Background = 105;      // mean grey of the road scene
    int NoiseAmplitude = 3;    // uniform noise +- this many levels
    uint32_t Seed = 1;
    bool Distractors = true;   // a car body and a dark window around the plate
};

class TPlateRenderer {
public:
    explicit TPlateRenderer(const std::string& fontPath);   // throws std::runtime_error when unusable
    ~TPlateRenderer();
    TPlateRenderer(const TPlateRenderer&) = delete;
    TPlateRenderer& operator=(const TPlateRenderer&) = delete;

    TGreyImage Render(const TPlateScene& scene) const;
    // Width in pixels of a text line at the given size and spacing.
    int TextWidth(const std::string& text1251, int charPx, int spacingPx) const;
    // Draws a text line; baselineY is the baseline, ink the grey level of the characters.
    void DrawText(TGreyImage& image, int x, int baselineY, const std::string& text1251, int charPx, int spacingPx,
                  uint8_t ink) const;
    // Height above the baseline of the tallest glyph of the plate alphabet at charPx.
    int CapHeight(int charPx) const;

private:
    void SetSize(int charPx, char16_t code) const;
    struct TFont;
    std::unique_ptr<TFont> FFont;
};

// The plate alphabet in code page 1251: digits and the Cyrillic letters used on plates.
std::string PlateAlphabet1251();

// Builds a character database by rendering training plates and collecting the library's glyph
// records through its glyph hook, labelled in reading order. Returns the records written to
// folder/ocr.data (the file is replaced); throws std::runtime_error on a file error.
int BuildCharacterDatabase(const TPlateRenderer& renderer, const std::string& folder, std::string* report = nullptr);
