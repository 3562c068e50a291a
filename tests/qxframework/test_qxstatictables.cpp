/*
 * Pins the constant matrices, controller defaults and names of the static tables by applying or
 * comparing them directly.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "qxframework/qxstatictables.h"

TEST(StaticTables, PointerTiltTipsForwardDown)
{
    const glm::mat4 product = k_pointerTilt * glm::mat4(1.0f);
    EXPECT_EQ(product, k_pointerTilt);
    EXPECT_EQ(product[3], glm::vec4(0.0f));
    // Forward is -z. The result (0, -0.5, -0.866) has length 1 and points 30 degrees below the
    // horizon, as sin 30 is 0.5 and cos 30 is 0.866.
    const glm::vec3 forward = k_pointerTilt3 * glm::vec3(0.0f, 0.0f, -1.0f);
    EXPECT_FLOAT_EQ(forward.x, 0.0f);
    EXPECT_FLOAT_EQ(forward.y, -0.5f);
    EXPECT_FLOAT_EQ(forward.z, -0.8660254f);
    EXPECT_EQ(glm::mat3(k_pointerTilt), k_pointerTilt3);
}

TEST(StaticTables, YUpToZUp)
{
    // Up moves from y to z, and old z becomes -y.
    EXPECT_EQ(k_yUpToZUp * glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0));
    EXPECT_EQ(k_yUpToZUp * glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0));
    EXPECT_EQ(k_yUpToZUp * glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 0, 1));
}

TEST(StaticTables, ControllerDefaultsAndAlphabet)
{
    ASSERT_EQ(k_noAxes.size(), 2u);
    EXPECT_EQ(k_noAxes[0], glm::vec2(0.0f));
    EXPECT_EQ(k_noButtons, std::vector<unsigned int>(5, 0));
    EXPECT_STREQ(QX::k_base64Alphabet, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    EXPECT_EQ(std::wstring(QX::k_productFolderName), L"Orvane");
}
