// The frame loop's share in a running engine: the object scene's orphans
// swept and the display placed by each update, the instanced spheres
// cleared after the frame is drawn.
#include <gtest/gtest.h>

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "../engine/enginetestsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "qxframework/qxcamera.h"
#include "virtualdisplay/virtualdisplay.h"

TEST(VirtualDisplayFrame, UpdateSweepsOrphansAndPlacesTheDisplayDrawAllClearsTheSpheres)
{
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_TRUE(driver);
    ovApplication* app = driver->GetApp();
    Core* core = app->GetCore();
    ObjectScene* scene = core->GetObjectScene();
    VirtualDisplay* display = core->GetVirtualDisplay();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(display, nullptr);
    // Both displays filed their handles in "Default" (beside the wrist
    // menu's items and the tablet).
    const std::vector<InteractiveObjectPtr> group = scene->GetGroup("Default");
    ASSERT_NE(std::find(group.begin(), group.end(), display->GetHandleObject()), group.end());
    const auto handles = std::count_if(group.begin(), group.end(), [](const InteractiveObjectPtr& object) {
        return std::dynamic_pointer_cast<InteractivePoint>(object) &&
               !std::dynamic_pointer_cast<FixedInteractivePoint>(object);
    });
    ASSERT_EQ(handles, 2);
    EXPECT_FALSE(display->GetHandleObject()->m_enabled) << "not placed yet";
    EXPECT_TRUE(display->IsResetPending());

    auto kept = std::make_shared<InteractivePoint>();
    scene->AddObject(kept, "Default");
    scene->AddObject(std::make_shared<InteractivePoint>(), "Default");
    app->Update(0.016f);
    EXPECT_EQ(scene->GetGroup("Default").size(), group.size() + 1)
        << "the orphan is gone, the engine's objects and the owned point stay";
    EXPECT_FALSE(display->IsResetPending());
    EXPECT_TRUE(display->GetHandleObject()->m_enabled);
    // The display stands 1.25 m along the camera's gaze, 0.1 m lower.
    const QX::Camera* camera = core->GetCamera();
    const glm::vec3 expected = camera->GetPosition() + 1.25f * camera->GetDirection() - glm::vec3(0, 0, 0.1f);
    EXPECT_LT(glm::distance(glm::vec3(display->GetDisplayMatrix()[3]), expected), 1e-4f);

    PrimativeMeshRenderer* spheres = core->GetInstancedMeshRenderer();
    ASSERT_NE(spheres, nullptr);
    spheres->AddInstance(glm::mat4(1.0f), glm::vec4(1.0f));
    EXPECT_EQ(spheres->GetInstanceCount(), 1);
    app->DrawAll();
    EXPECT_EQ(spheres->GetInstanceCount(), 0);
    driver.reset();
}
