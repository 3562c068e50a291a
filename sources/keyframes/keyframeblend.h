#pragma once

#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Json
{
class Value;
}

// A pose of a key: position, unit rotation and uniform scale.
struct KeyTransform
{
    glm::vec3 position = glm::vec3(0.0f);
    glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    float scale = 1.0f;
};

// The blends that key-frame tracks are made of, free of OpenGL and of Core.
namespace KeyFrameBlend
{
// Keys closer than this (ms) cut instead of blending.
constexpr int k_cutGap = 100;

// Centripetal Catmull-Rom (alpha 0.5) between p1 (u = 0) and p2 (u = 1).
float CatmullRom(float p0, float p1, float p2, float p3, float u);
glm::vec3 CatmullRom(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float u);
// Signs aligned to p1, each component a Catmull-Rom curve, normalised
// (identity when the blend comes out zero).
glm::quat CatmullRom(glm::quat p0, glm::quat p1, glm::quat p2, glm::quat p3, float u);
KeyTransform CatmullRom(const KeyTransform& p0, const KeyTransform& p1, const KeyTransform& p2,
                        const KeyTransform& p3, float u);

// 3u^2 - 2u^3.
float Smoothstep(float u);
// Along the shorter arc; nearly equal rotations blend linearly.
glm::quat Slerp(glm::quat a, glm::quat b, float s);
// Position and scale linearly by s, rotation by Slerp.
KeyTransform Blend(const KeyTransform& a, const KeyTransform& b, float s);

// The translation column, the length of the first column and the rotation of
// the upper 3x3 with that scale taken out; and back as T x R x S.
KeyTransform FromMatrix(const glm::mat4& m);
glm::mat4 ToMatrix(const KeyTransform& t);
// The quaternion of the matrix's upper 3x3 as it stands.
glm::quat RotationOf(const glm::mat4& m);
// q applied to (0, 0, -1).
glm::vec3 ViewDirection(const glm::quat& q);

// A cut plane (normal, distance) of a and b blended as two poses by s; zero
// planes are not blended (a is kept).
glm::vec4 BlendCutPlane(const glm::vec4& a, const glm::vec4& b, float s);

// Every member of a becomes the blend by s of its 1 to 4 numbers with b's
// member of the same name (missing numbers count as 0), or "" for any other
// count. A value without members is copied.
Json::Value BlendJson(const Json::Value& a, const Json::Value& b, float s);
// Parses both texts, blends them and writes the result compactly.
std::string BlendJsonText(const std::string& a, const std::string& b, float s);
} // namespace KeyFrameBlend
