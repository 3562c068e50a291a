// Text on a hidden window's context, next to FreeType doing the same work
// directly, in the same run:
// - GetTextSize of 1,000 labels (already laid out once), next to summing
//   their advances with FT_Load_Glyph;
// - DrawText + Flush of the same 1,000 labels per frame (time and draw
//   calls), next to the same advance sums;
// - the uncached pass (GetTextSize on a fresh engine: every label laid out,
//   every glyph rasterised into the atlas), next to FT_Load_Glyph +
//   FT_Render_Glyph of the same glyphs.
// Usage: bench_text [frames, default 50]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <utf8.h>

#include "benchwindow.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
using Clock = std::chrono::steady_clock;
const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";
constexpr int kLabels = 1000;
constexpr int kHeight = 14;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void StartEngine()
{
    TextEngine::TypefaceDescription sans;
    sans.paths = {kFonts + "DejaVuSans.ttf", kFonts + "DejaVuSans-Bold.ttf", kFonts + "DejaVuSans-Oblique.ttf",
                  kFonts + "DejaVuSans-BoldOblique.ttf"};
    TextEngine* engine = TextEngine::GetInstance();
    engine->Init({sans});
    engine->AddFontStyle("Regular", kHeight, 0, 0);
    engine->SetDPI(72, 72);
    engine->SetScreenSize(1280, 720);
}

// What a label costs FreeType alone: its advances, glyph by glyph.
double AdvanceSums(FT_Face face, const std::vector<std::vector<uint32_t>>& labels)
{
    double total = 0.0;
    for (const std::vector<uint32_t>& label : labels)
        for (uint32_t cp : label)
            if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_NO_BITMAP))
                total += face->glyph->advance.x / 64.0;
    return total;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_text", 1280, 720);
    if (!window)
        return 1;
    QX::FileSystem::AddResourcesSearchPath(ORV_BENCH_RESOURCES);
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    TextEngine* engine = TextEngine::GetInstance();
    engine->SetShader(QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));

    // Labels as a HUD or a measurement list shows them.
    std::vector<std::string> labels;
    std::vector<std::vector<uint32_t>> codePoints;
    for (int i = 0; i < kLabels; ++i)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Cell %d: %.2f \xC2\xB5m \xE2\x80\x94 z %d", i, i * 0.37, i % 97);
        labels.push_back(text);
        std::vector<uint32_t> points;
        utf8::utf8to32(labels.back().begin(), labels.back().end(), std::back_inserter(points));
        codePoints.push_back(points);
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, (kFonts + "DejaVuSans.ttf").c_str(), 0, &face))
    {
        std::fprintf(stderr, "bench_text: DejaVu Sans does not open\n");
        return 1;
    }
    FT_Set_Char_Size(face, 0, kHeight * 64, 72, 72);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, 1280, 720);
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    auto drawAll = [&]() {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kLabels; ++i)
            engine->DrawText(labels[i], glm::ivec4(255), 0, glm::vec2((i % 10) * 128, 12 + (i / 10) * 7), 0, false);
        engine->Flush();
        glFinish();
    };

    // The first frame's layout: every label decoded and laid out, every
    // glyph rasterised and uploaded once.
    StartEngine();
    glFinish();
    Clock::time_point start = Clock::now();
    int uncachedWidth = 0;
    for (const std::string& label : labels)
        uncachedWidth += engine->GetTextSize(label, glm::ivec4(255), 0).x;
    glFinish();
    const double uncached = Seconds(start);
    size_t glyphs = 0;
    start = Clock::now();
    for (const std::vector<uint32_t>& points : codePoints)
        for (uint32_t cp : points)
            if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_NO_BITMAP))
                glyphs += !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    const double rendered = Seconds(start);
    std::printf("uncached GetTextSize of %d labels (%zu glyphs, widths %d): %.2f ms; FT_Load_Glyph + "
                "FT_Render_Glyph of the same glyphs: %.2f ms\n",
                kLabels, glyphs, uncachedWidth, uncached * 1e3, rendered * 1e3);

    start = Clock::now();
    int width = 0;
    for (int f = 0; f < frames; ++f)
        for (const std::string& label : labels)
            width += engine->GetTextSize(label, glm::ivec4(255), 0).x;
    const double measured = Seconds(start) / frames;
    start = Clock::now();
    double sum = 0.0;
    for (int f = 0; f < frames; ++f)
        sum += AdvanceSums(face, codePoints);
    const double summed = Seconds(start) / frames;
    std::printf("GetTextSize of %d cached labels: %.3f ms/frame; FreeType advance sums: %.3f ms/frame "
                "(widths %d, advances %.0f pixels)\n",
                kLabels, measured * 1e3, summed * 1e3, width / frames, sum / frames);

    counter->Update(0.0f);
    start = Clock::now();
    for (int f = 0; f < frames; ++f)
        drawAll();
    const double drawn = Seconds(start) / frames;
    counter->Update(0.0f);
    std::printf("DrawText + Flush of %d cached labels: %.3f ms/frame, %.1f draw calls/frame; FreeType advance sums: "
                "%.3f ms/frame\n",
                kLabels, drawn * 1e3, static_cast<double>(counter->GetDrawCalls()) / frames, summed * 1e3);

    engine->Shutdown();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
