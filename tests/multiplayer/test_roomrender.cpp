// The meeting room in a running engine with its window (Xvfb): the models it
// loads, its television's pictures read back from the texture, and its light
// in the pixels of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "enginetestsupport.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/raster/raster.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class RoomRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_room = m_core->GetRoom();
        m_app->SetScreenViewportSize(QX::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight});
    }
    void TearDown() override { m_driver.reset(); }

    // The television's texture: its size and RGBA bytes, rows packed.
    std::vector<uint8_t> ReadTV(int& width, int& height)
    {
        const std::shared_ptr<QX::Texture> texture = m_room->GetDisplayTexture();
        EXPECT_NE(texture, nullptr);
        if (!texture)
            return {};
        glBindTexture(GL_TEXTURE_2D, texture->name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }

    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    RoomManager* m_room = nullptr;
};

TEST_F(RoomRender, LoadsTheRoomTheFurnitureAndTheTelevision)
{
    QX::SceneNode* root = m_room->GetNode();
    ASSERT_NE(root, nullptr);
    for (const char* name : {"TV", "Object004", "Object011", "wall_px001", "wall_px002"})
        EXPECT_NE(root->FindNode(name), nullptr) << name;
    EXPECT_NE(m_room->GetTable(), nullptr);
    EXPECT_NE(m_room->GetRoundTable(), nullptr);
    EXPECT_NE(m_room->GetChair(), nullptr);
    // The walking area spans the floor the model marks.
    EXPECT_LT(m_room->GetMinWalkingArea().x, -4.0f);
    EXPECT_GT(m_room->GetMaxWalkingArea().y, 4.0f);
    // The start shows its picture on the television; text brings back the
    // page's size at the next update.
    m_room->SetDisplayState(0);
    m_room->Update(0.016f);
    int width = 0;
    int height = 0;
    ReadTV(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 420);
}

// Rows of odd width carry padding in the raster; the television shows the
// pixels alone. Grey becomes RGB; a picture that is not 8 bits a channel is
// refused and leaves the television as it was.
TEST_F(RoomRender, TheTelevisionShowsPicturesAndTheSlideAgain)
{
    Raster grey = Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 2, 1));
    const uint8_t values[2][3] = {{10, 20, 30}, {200, 210, 220}};
    const uint64_t stride = grey.GetDataSize() / 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            grey.GetData()[y * stride + x] = values[y][x];
    m_room->DisplayRaster(grey, true);
    EXPECT_EQ(m_room->GetDisplayState(), 1);
    int width = 0;
    int height = 0;
    std::vector<uint8_t> tv = ReadTV(width, height);
    ASSERT_EQ(width, 3);
    ASSERT_EQ(height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(tv[(y * 3 + x) * 4 + c], values[y][x]) << x << "," << y << " channel " << c;

    Raster wide = Raster::ConstructEmpty(Raster::R16, glm::ivec3(5, 5, 1));
    m_room->DisplayRaster(wide, false);
    ReadTV(width, height);
    EXPECT_EQ(width, 3);

    // Text again at the next update, back at 640 x 420; the slide only
    // while a picture is shown.
    m_room->SetDisplayState(0);
    m_room->PushTextline("Welcome");
    m_room->Update(0.016f);
    ReadTV(width, height);
    EXPECT_EQ(width, 640);
    m_room->DisplaySlideRaster();
    ReadTV(width, height);
    EXPECT_EQ(width, 640);
    m_room->SetDisplayState(1);
    m_room->DisplaySlideRaster();
    tv = ReadTV(width, height);
    ASSERT_EQ(width, 3);
    EXPECT_EQ(tv[0], 10);
}

// The text page is drawn white on black into the television.
TEST_F(RoomRender, TheTextPageIsDrawnIntoTheTelevision)
{
    int width = 0;
    int height = 0;
    m_room->SetDisplayState(0);
    m_room->Update(0.016f);
    std::vector<uint8_t> empty = ReadTV(width, height);
    size_t lit = 0;
    for (size_t i = 0; i < empty.size(); i += 4)
        lit += empty[i] > 128;
    EXPECT_EQ(lit, 0u);
    m_room->PushTextline("Welcome to the room");
    m_room->Update(0.016f);
    std::vector<uint8_t> text = ReadTV(width, height);
    lit = 0;
    for (size_t i = 0; i < text.size(); i += 4)
        lit += text[i] > 128;
    EXPECT_GT(lit, 100u);
}

// The room's grey scales its light: the engine takes colours as sRGB and
// lights in linear light, so the floor drawn at 0.4 gets 0.4^2.2 of the light
// it has at 1.0 (about 0.4 of its displayed value).
TEST_F(RoomRender, TheRoomsGreyScalesTheFloorsLight)
{
    ConfigManager::SetBoolVariableInMemory("useAutoRoomBrightness", false);
    const auto frame = [&](float grey) {
        ConfigManager::SetFloatVariable("roomBrightness", grey);
        m_app->Update(0.016f);
        m_app->DrawAll();
        return EngineTest::ReadWindow(kWidth, kHeight);
    };
    const std::vector<uint8_t> bright = frame(1.0f);
    const std::vector<uint8_t> dim = frame(0.4f);
    ASSERT_EQ(bright.size(), dim.size());
    const auto linear = [](uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The bottom rows (read bottom first) look at the floor.
    std::vector<double> ratios;
    for (int y = 0; y < kHeight / 6; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
            {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4 + c;
                const double b = linear(bright[i]);
                if (b >= 0.05 && b <= 0.9)
                    ratios.push_back(linear(dim[i]) / b);
            }
    ASSERT_GT(ratios.size(), static_cast<size_t>(kWidth * kHeight / 8)) << "no floor in view";
    std::sort(ratios.begin(), ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 10], std::pow(0.4, 2.2), 0.01);
    EXPECT_NEAR(ratios[ratios.size() * 9 / 10], std::pow(0.4, 2.2), 0.01);
}
} // namespace
