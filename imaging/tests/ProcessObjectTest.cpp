// The exported process object: damaged inputs, configuration, hooks, reading synthetic plates,
// and the library loaded by name from a folder of its own.
#include "imaging/pixwork.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "imaging/tests/TempFolder.h"
#include "tools/pixwork_glyphs/PlateRenderer.h"

namespace fs = std::filesystem;
using pixwork_test::TempFolder;

namespace {

void ExpectNothingFound(const ProcessResult* r, const std::string& what)
{
    ASSERT_NE(r, nullptr) << what;
    EXPECT_EQ(r->count, -1) << what;
    EXPECT_STREQ(r->text, "????????") << what;
    EXPECT_EQ(r->score, 0) << what;
    for (int i = 0; i < PixworkMaxChars; ++i) {
        EXPECT_EQ(r->confidence[i], 0) << what;
        EXPECT_EQ(r->reserved[i], 0) << what;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r->boxes[i][k], 0) << what;
    }
}

struct Hooks {
    static inline std::vector<int> stages;
    static inline std::vector<int> stageCols;
    static inline std::vector<uint8_t> glyphs;
    static void Stage(ProcessContext*, ProcessImage* image, int stage, int zero)
    {
        EXPECT_EQ(zero, 0);
        stages.push_back(stage);
        stageCols.push_back(image->cols);
    }
    static void Glyph(ProcessContext*, OcrGlyph* glyph) { glyphs.push_back(glyph->character); }
    static void Clear()
    {
        stages.clear();
        stageCols.clear();
        glyphs.clear();
    }
};

class PlateReading : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FRenderer = new TPlateRenderer(PIXWORK_PLATE_FONT);
        FDatabase = new TempFolder();
        std::string report;
        ASSERT_GT(BuildCharacterDatabase(*FRenderer, FDatabase->Path(), &report), 100) << report;
    }
    static void TearDownTestSuite()
    {
        delete FDatabase;
        delete FRenderer;
    }
    void SetUp() override
    {
        FProcess = CreateProcessObject();
        ASSERT_NE(FProcess, nullptr);
        FConfig = GetProcessConfig(FProcess);
        std::snprintf(FConfig->folder, sizeof FConfig->folder, "%s", FDatabase->Path().c_str());
        Hooks::Clear();
    }
    void TearDown() override { DestroyProcessObject(FProcess); }

    // Texts in code page 1251, as the compiler writes the literals.
    static TGreyImage Picture(const char* text1251, int charPx, int width = 1280, int height = 720, uint32_t seed = 1)
    {
        TPlateScene scene;
        scene.Text1251 = text1251;
        scene.CharPx = charPx;
        scene.Width = width;
        scene.Height = height;
        scene.PlateX = width / 3;
        scene.PlateY = height * 6 / 10;
        scene.Seed = seed;
        return FRenderer->Render(scene);
    }
    ProcessResult* Read(TGreyImage& picture)
    {
        ProcessImage image{0, picture.Pixels.data(), picture.Height, picture.Width, 0};
        return ProcessObject(FProcess, &image);
    }

    static inline TPlateRenderer* FRenderer = nullptr;
    static inline TempFolder* FDatabase = nullptr;
    ProcessContext* FProcess = nullptr;
    ProcessConfig* FConfig = nullptr;
};

}  // namespace

TEST(ProcessObject, ANullProcessObjectIsRefusedByEveryCall)
{
    std::vector<uint8_t> pixels(64 * 64, 128);
    ProcessImage image{0, pixels.data(), 64, 64, 0};
    EXPECT_EQ(GetProcessConfig(nullptr), nullptr);
    EXPECT_EQ(ProcessObject(nullptr, &image), nullptr);
    DestroyProcessObject(nullptr);
}

TEST(ProcessObject, DefaultsOfTheConfiguration)
{
    ProcessContext* process = CreateProcessObject();
    ASSERT_NE(process, nullptr);
    const ProcessConfig* c = GetProcessConfig(process);
    EXPECT_EQ(c->reserved0, 5);
    EXPECT_EQ(c->mergeToleranceY, 10);
    EXPECT_EQ(c->reserved2, 2);
    EXPECT_EQ(c->mergeToleranceX, 50);
    EXPECT_EQ(c->aspectRatio, 5);
    EXPECT_EQ(c->glyphHookOn, 0);
    EXPECT_EQ(c->folder[0], 0);
    EXPECT_EQ(c->stageHook, nullptr);
    EXPECT_EQ(c->glyphHook, nullptr);
    EXPECT_EQ(GetProcessConfig(process), c);   // the same block, no copy
    DestroyProcessObject(process);
}

TEST(ProcessObject, DamagedPicturesFindNothing)
{
    ProcessContext* process = CreateProcessObject();
    std::vector<uint8_t> pixels(64 * 64, 128);
    struct Case {
        const char* what;
        uint8_t* pixels;
        int rows, cols;
    } cases[] = {
        {"blank picture", pixels.data(), 64, 64},
        {"null pixels", nullptr, 64, 64},
        {"zero rows", pixels.data(), 0, 64},
        {"zero cols", pixels.data(), 64, 0},
        {"negative size", pixels.data(), -64, -64},
        {"3 x 3", pixels.data(), 3, 3},
        {"one row", pixels.data(), 1, 64},
        {"one column scales to 800 x 51200", pixels.data(), 64, 1},
        {"absurd size", pixels.data(), 1 << 20, 1 << 20},
        {"wrapping product", pixels.data(), 65536, 65537},
    };
    for (const Case& c : cases) {
        ProcessImage image{0, c.pixels, c.rows, c.cols, 0};
        ExpectNothingFound(ProcessObject(process, &image), c.what);
    }
    ExpectNothingFound(ProcessObject(process, nullptr), "null image");
    DestroyProcessObject(process);
}

TEST_F(PlateReading, ReadsSyntheticPlates)
{
    struct Case {
        const char* text;
        int charPx, width, height;
    } cases[] = {
        {"А123ВС77", 60, 1280, 720},  {"Е001КХ99", 56, 1280, 720}, {"М777ОР50", 64, 1280, 720},
        {"Т456УН19", 100, 1920, 1080}, {"В908СЕ02", 72, 1280, 720}, {"Х555АМ78", 90, 1920, 1080},
        {"К340НО42", 46, 800, 600},
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        TGreyImage picture = Picture(c.text, c.charPx, c.width, c.height, seed++);
        const ProcessResult* r = Read(picture);
        EXPECT_EQ(r->count, 8) << c.text;
        EXPECT_STREQ(r->text, c.text);
        EXPECT_GE(r->score, 70) << c.text;
        int smallest = 100;
        for (int i = 0; i < r->count; ++i) {
            smallest = std::min(smallest, r->confidence[i]);
            EXPECT_LE(r->confidence[i], 99);
            EXPECT_LT(r->boxes[i][0], r->boxes[i][2]);
            EXPECT_LT(r->boxes[i][1], r->boxes[i][3]);
            if (i > 0) {
                EXPECT_GT(r->boxes[i][0], r->boxes[i - 1][2]) << c.text << " reading order";
            }
            EXPECT_LE(r->boxes[i][2], 512);
        }
        EXPECT_EQ(r->score, smallest);
        EXPECT_EQ(r->text[8], 0);
    }
}

// The reader tells the letter О from the digit 0 by the height-to-width ratio of the glyph's box
// (0 above 1.38). The plates the test cameras draw leave both well clear of that line, so a pixel
// of noise never turns one into the other.
TEST_F(PlateReading, TheLetterOAndTheDigitZeroStandClearOfTheRatioThatTellsThemApart)
{
    uint32_t seed = 40;
    for (const char* text : {"О101ОО77", "Н808ОО50", "К707НО42"}) {
        for (int charPx : {46, 60, 72}) {
            TGreyImage picture = Picture(text, charPx, 1280, 720, seed++);
            const ProcessResult* r = Read(picture);
            ASSERT_STREQ(r->text, text) << charPx;
            for (int i = 0; i < r->count; ++i) {
                if (text[i] != '0' && text[i] != 'О')
                    continue;
                const double ratio = double(r->boxes[i][3] - r->boxes[i][1]) / (r->boxes[i][2] - r->boxes[i][0]);
                if (text[i] == '0')
                    EXPECT_GT(ratio, 1.45) << text << " at " << charPx << " px, character " << i;
                else
                    EXPECT_LT(ratio, 1.34) << text << " at " << charPx << " px, character " << i;
            }
        }
    }
}

// One process object serves a whole shift: each reading starts from a clean result.
TEST_F(PlateReading, AReadingKeepsNothingOfTheOneBefore)
{
    TGreyImage longer = Picture("А123ВС777", 60);
    const ProcessResult* r = Read(longer);
    ASSERT_EQ(r->count, 9);
    ASSERT_STREQ(r->text, "А123ВС777");
    TGreyImage shorter = Picture("Е001КХ99", 60, 1280, 720, 5);
    r = Read(shorter);
    EXPECT_EQ(r->count, 8);
    EXPECT_STREQ(r->text, "Е001КХ99");
    for (int i = 8; i < PixworkMaxChars; ++i) {
        EXPECT_EQ(r->confidence[i], 0) << i;
        EXPECT_EQ(r->boxes[i][2], 0) << i;
    }
    std::vector<uint8_t> blank(64 * 64, 128);
    ProcessImage image{0, blank.data(), 64, 64, 0};
    ExpectNothingFound(ProcessObject(FProcess, &image), "blank after a plate");
}

TEST_F(PlateReading, ConfigurationChangesTakeEffectOnTheNextCall)
{
    TGreyImage picture = Picture("А123ВС77", 60);
    EXPECT_STREQ(Read(picture)->text, "А123ВС77");
    FConfig->mergeToleranceX = 1;   // characters no longer merge into a plate
    FConfig->mergeToleranceY = 1;
    EXPECT_STREQ(Read(picture)->text, "????????");
    FConfig->mergeToleranceX = 50;
    FConfig->mergeToleranceY = 10;
    FConfig->aspectRatio = 12;   // the plate's ratio is outside 12 +- 2.2
    EXPECT_STREQ(Read(picture)->text, "????????");
    FConfig->aspectRatio = 5;
    EXPECT_STREQ(Read(picture)->text, "А123ВС77");
}

TEST_F(PlateReading, GlyphHookSeesEveryMatchEvenWithAnEmptyDatabase)
{
    TempFolder empty;
    std::snprintf(FConfig->folder, sizeof FConfig->folder, "%s", empty.Path().c_str());
    FConfig->glyphHook = &Hooks::Glyph;
    TGreyImage picture = Picture("Т456УН19", 60);
    Read(picture);
    EXPECT_TRUE(Hooks::glyphs.empty());   // flag off: no calls

    FConfig->glyphHookOn = 1;
    const ProcessResult* r = Read(picture);
    EXPECT_GE(Hooks::glyphs.size(), 8u);
    for (uint8_t c : Hooks::glyphs)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(r->count, 0);
    EXPECT_STREQ(r->text, "");
    EXPECT_TRUE(fs::exists(empty.File()));
}

TEST_F(PlateReading, StageHookFollowsThePipeline)
{
    FConfig->stageHook = &Hooks::Stage;
    TGreyImage picture = Picture("А123ВС77", 60);
    ASSERT_EQ(Read(picture)->count, 8);
    const std::vector<int>& s = Hooks::stages;
    ASSERT_GE(s.size(), 10u);
    EXPECT_EQ(s[0], 1000);
    EXPECT_EQ(Hooks::stageCols[0], 800);
    EXPECT_EQ(s[1], 100);
    EXPECT_EQ(s[2], 1000);
    const auto merged = std::find(s.begin(), s.end(), 500);
    ASSERT_NE(merged, s.end());
    const size_t first = merged - s.begin() + 1;   // the first candidate starts here
    EXPECT_EQ(s[first], 1000);
    EXPECT_GE(Hooks::stageCols[first], 511);
    std::vector<int> candidateStages;
    for (size_t i = first; i < s.size(); ++i)
        if (s[i] != 10 && s[i] != 1 && s[i] != 50 && s[i] != 300)
            candidateStages.push_back(s[i]);
    const std::vector<int> expected = {1000, 10000, 20000, 5000, 100, 100, 100, 20000, 1000};
    ASSERT_GE(candidateStages.size(), expected.size());
    EXPECT_EQ(std::vector<int>(candidateStages.begin(), candidateStages.begin() + expected.size()), expected);
    EXPECT_GE(std::count(s.begin(), s.end(), 300), 8);
    EXPECT_EQ(std::count(s.begin(), s.end(), 50), std::count(s.begin(), s.end(), 300));
}

TEST_F(PlateReading, TruncatedOrDamagedDatabaseReadsNothingWrong)
{
    TempFolder damaged;
    std::snprintf(FConfig->folder, sizeof FConfig->folder, "%s", damaged.Path().c_str());
    TGreyImage picture = Picture("В908СЕ02", 60);
    {
        std::FILE* f = std::fopen(damaged.File().c_str(), "wb");   // less than one record
        std::fwrite("garbage", 1, 7, f);
        std::fclose(f);
    }
    const ProcessResult* r = Read(picture);
    EXPECT_EQ(r->count, 0);
    EXPECT_STREQ(r->text, "");
    fs::copy_file(FDatabase->File(), damaged.File(), fs::copy_options::overwrite_existing);
    fs::resize_file(damaged.File(), 289 * 40 + 100);   // the first 40 records and a torn one
    r = Read(picture);
    EXPECT_GE(r->count, 0);
    EXPECT_LE(r->count, 8);
    EXPECT_STRNE(r->text, "В908СЕ02");   // letters are missing from the cut database
}

TEST(ProcessObjectLibrary, LoadsByNameFromAFolderOfItsOwn)
{
    TempFolder folder;
    const std::string copy = folder.Path() + "/libpixwork.so";
    fs::copy_file(PIXWORK_SO_PATH, copy);
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    for (const char* name : {"_CreateProcessObject", "_GetProcessConfig", "_ProcessObject", "_DestroyProcessObject",
                             "_canny", "_resize32bit", "_resize8bit", "_normalize"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    for (const char* name : {"CreateProcessObject", "canny", "normalize", "_ZN7pixwork5CannyEPKhiifffPh",
                             "_ZN7pixwork16RunPlatePipelineER14ProcessContextRK12ProcessImage"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;

    using Create = ProcessContext* (*)();
    using Config = ProcessConfig* (*)(ProcessContext*);
    using Process = ProcessResult* (*)(ProcessContext*, ProcessImage*);
    using Destroy = void (*)(ProcessContext*);
    using Resize8 = int (*)(const uint8_t*, uint8_t*, int*, int*, float);
    using Normalize = int (*)(uint8_t*, int, int);
    using Canny = int (*)(const uint8_t*, int, int, float, float, float, uint8_t**, void*);
    auto create = reinterpret_cast<Create>(dlsym(lib, "_CreateProcessObject"));
    auto config = reinterpret_cast<Config>(dlsym(lib, "_GetProcessConfig"));
    auto process = reinterpret_cast<Process>(dlsym(lib, "_ProcessObject"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(lib, "_DestroyProcessObject"));
    auto resize8 = reinterpret_cast<Resize8>(dlsym(lib, "_resize8bit"));
    auto normalizeFn = reinterpret_cast<Normalize>(dlsym(lib, "_normalize"));
    auto cannyFn = reinterpret_cast<Canny>(dlsym(lib, "_canny"));
    ASSERT_TRUE(create && config && process && destroy && resize8 && normalizeFn && cannyFn);

    ProcessContext* object = create();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(config(object)->aspectRatio, 5);
    std::vector<uint8_t> blank(640 * 480, 90);
    ProcessImage image{0, blank.data(), 480, 640, 0};
    const ProcessResult* r = process(object, &image);
    EXPECT_EQ(r->count, -1);
    EXPECT_STREQ(r->text, "????????");
    destroy(object);
    destroy(nullptr);

    std::vector<uint8_t> out(640 * 480, 1);
    int w = 640, h = 480;
    EXPECT_EQ(resize8(blank.data(), out.data(), &w, &h, 0.5f), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(normalizeFn(blank.data(), 640, 480), 1);
    uint8_t* edges = out.data();
    EXPECT_EQ(cannyFn(blank.data(), 480, 640, 0.82f, 0.24f, 0.9f, &edges, nullptr), 0);
    EXPECT_EQ(out[1000], 255);
    EXPECT_EQ(dlclose(lib), 0);
}
