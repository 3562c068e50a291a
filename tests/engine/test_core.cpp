#include <gtest/gtest.h>

#include <cstdlib>

#include "bindings/csharpcallback.h"
#include "engine/core.h"

// Neither constructor without graphics needs a display.
TEST(Core, WithoutGraphicsAndDataOnlyBuildWithoutADisplay)
{
    unsetenv("DISPLAY");
    {
        Core core(glm::ivec2(96, 96), false, true);
        EXPECT_EQ(core.GetVRWorldTransform(), nullptr);
        EXPECT_TRUE(core.GetTorchMode());
        EXPECT_EQ(core.GetBuildNumber(), 0);
        EXPECT_EQ(core.GetVRamSizeGLint(), 0);
        EXPECT_EQ(core.GetHWND(), nullptr);
    }
    {
        Core core;
        EXPECT_EQ(core.GetVRWorldTransform(), nullptr);
        EXPECT_FALSE(core.GetTorchMode());
    }
}

namespace
{
class CountingCallback : public CSharpCallback
{
public:
    void PerformVoidCallback() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST(Core, CloseRequestReachesTheHostOnlyWhenItListens)
{
    Core core;
    core.CloseOrvaneFromLayoutManager();
    CountingCallback callback;
    core.SetCloseOrvaneFromLayoutManagerCallback(&callback);
    core.CloseOrvaneFromLayoutManager();
    EXPECT_EQ(callback.calls, 1);
    core.SetCloseOrvaneFromLayoutManagerCallback(nullptr);
    core.CloseOrvaneFromLayoutManager();
    EXPECT_EQ(callback.calls, 1);
}
