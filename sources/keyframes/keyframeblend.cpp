#include "keyframes/keyframeblend.h"
#include "misc/jsontext.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/norm.hpp>
#include <json/json.h>

namespace KeyFrameBlend
{
namespace
{
float Distance2(float a, float b)
{
    return (a - b) * (a - b);
}

float Distance2(const glm::vec3& a, const glm::vec3& b)
{
    return glm::length2(a - b);
}

// The Barry-Goldman pyramid over centripetal knots. Equal neighbours are
// nudged apart so that no knot interval is zero.
template <typename T>
T CentripetalCurve(T p0, const T& p1, const T& p2, T p3, float u)
{
    if (p0 == p1)
        p0 -= T(0.01f);
    if (p3 == p2)
        p3 += T(0.01f);
    if (p1 == p2)
        return p1;
    const float t0 = 0.0f;
    const float t1 = std::pow(Distance2(p1, p0), 0.25f);
    const float t2 = t1 + std::pow(Distance2(p2, p1), 0.25f);
    const float t3 = t2 + std::pow(Distance2(p3, p2), 0.25f);
    const float t = t1 + (t2 - t1) * u;
    const T a1 = (t1 - t) / (t1 - t0) * p0 + (t - t0) / (t1 - t0) * p1;
    const T a2 = (t2 - t) / (t2 - t1) * p1 + (t - t1) / (t2 - t1) * p2;
    const T a3 = (t3 - t) / (t3 - t2) * p2 + (t - t2) / (t3 - t2) * p3;
    const T b1 = (t2 - t) / (t2 - t0) * a1 + (t - t0) / (t2 - t0) * a2;
    const T b2 = (t3 - t) / (t3 - t1) * a2 + (t - t1) / (t3 - t1) * a3;
    return (t2 - t) / (t2 - t1) * b1 + (t - t1) / (t2 - t1) * b2;
}

// A member's value as the text that is split into numbers.
std::string MemberText(const Json::Value& v)
{
    if (v.isString())
        return v.asString();
    if (v.isNumeric() || v.isBool())
        return v.asString();
    return std::string();
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}
} // namespace

float CatmullRom(float p0, float p1, float p2, float p3, float u)
{
    return CentripetalCurve(p0, p1, p2, p3, u);
}

glm::vec3 CatmullRom(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float u)
{
    return CentripetalCurve(p0, p1, p2, p3, u);
}

glm::quat CatmullRom(glm::quat p0, glm::quat p1, glm::quat p2, glm::quat p3, float u)
{
    if (glm::dot(p2, p1) < 0.0f)
        p2 = -p2;
    if (glm::dot(p0, p1) < 0.0f)
        p0 = -p0;
    if (glm::dot(p3, p2) < 0.0f)
        p3 = -p3;
    glm::quat r;
    for (int i = 0; i < 4; ++i)
        r[i] = CentripetalCurve(p0[i], p1[i], p2[i], p3[i], u);
    const float length = glm::length(r);
    if (length == 0.0f)
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return r / length;
}

KeyTransform CatmullRom(const KeyTransform& p0, const KeyTransform& p1, const KeyTransform& p2,
                        const KeyTransform& p3, float u)
{
    KeyTransform r;
    r.position = CatmullRom(p0.position, p1.position, p2.position, p3.position, u);
    r.rotation = CatmullRom(p0.rotation, p1.rotation, p2.rotation, p3.rotation, u);
    r.scale = CatmullRom(p0.scale, p1.scale, p2.scale, p3.scale, u);
    return r;
}

float Smoothstep(float u)
{
    return 3.0f * u * u - 2.0f * u * u * u;
}

glm::quat Slerp(glm::quat a, glm::quat b, float s)
{
    float cosine = glm::dot(a, b);
    if (cosine < 0.0f)
    {
        b = -b;
        cosine = -cosine;
    }
    if (cosine > 0.9999999f)
        return glm::quat(a.w + s * (b.w - a.w), a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z));
    const float angle = std::acos(cosine);
    return (std::sin((1.0f - s) * angle) * a + std::sin(s * angle) * b) / std::sin(angle);
}

KeyTransform Blend(const KeyTransform& a, const KeyTransform& b, float s)
{
    KeyTransform r;
    r.position = a.position + (b.position - a.position) * s;
    r.scale = a.scale + (b.scale - a.scale) * s;
    r.rotation = Slerp(a.rotation, b.rotation, s);
    return r;
}

glm::quat RotationOf(const glm::mat4& m)
{
    return glm::quat_cast(glm::mat3(m));
}

KeyTransform FromMatrix(const glm::mat4& m)
{
    KeyTransform t;
    t.position = glm::vec3(m[3]);
    t.scale = glm::length(m[0]);
    glm::mat3 r(m);
    for (int c = 0; c < 3; ++c)
        r[c] /= t.scale;
    t.rotation = glm::quat_cast(r);
    return t;
}

glm::mat4 ToMatrix(const KeyTransform& t)
{
    return glm::translate(glm::mat4(1.0f), t.position) * glm::mat4_cast(t.rotation) *
           glm::scale(glm::mat4(1.0f), glm::vec3(t.scale));
}

glm::vec3 ViewDirection(const glm::quat& q)
{
    return glm::vec3(2.0f * (-q.y * q.w - q.z * q.x), 2.0f * (q.w * q.x - q.y * q.z),
                     2.0f * (q.x * q.x + q.y * q.y) - 1.0f);
}

glm::vec4 BlendCutPlane(const glm::vec4& a, const glm::vec4& b, float s)
{
    if (a == glm::vec4(0.0f) || b == glm::vec4(0.0f))
        return a;
    const auto pose = [](const glm::vec4& plane) {
        KeyTransform t;
        const glm::vec3 n(plane);
        if (n != glm::vec3(0.0f, 0.0f, 1.0f))
            t.rotation = glm::angleAxis(std::acos(n.z), glm::normalize(glm::vec3(-n.y, n.x, 0.0f)));
        t.position = n * plane.w;
        return t;
    };
    const KeyTransform blended = Blend(pose(a), pose(b), s);
    glm::vec3 normal = blended.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    if (std::isnan(normal.x) || std::isnan(normal.y) || std::isnan(normal.z))
        normal = glm::vec3(0.0f, 0.0f, a.z > 0.0f ? 1.0f : (a.z < 0.0f ? -1.0f : 0.0f));
    return glm::vec4(normal, glm::dot(normal, blended.position));
}

Json::Value BlendJson(const Json::Value& a, const Json::Value& b, float s)
{
    Json::Value result = a;
    if (!a.isObject())
        return result;
    for (const std::string& name : a.getMemberNames())
    {
        const std::vector<std::string> from = SplitWords(MemberText(a[name]));
        const std::vector<std::string> to =
            SplitWords(b.isObject() && b.isMember(name) ? MemberText(b[name]) : std::string());
        if (from.empty() || from.size() > 4)
        {
            result[name] = "";
            continue;
        }
        std::ostringstream out;
        for (size_t i = 0; i < from.size(); ++i)
        {
            const float x = static_cast<float>(std::atof(from[i].c_str()));
            // Missing numbers of the later key count as 0.
            const float y = i < to.size() ? static_cast<float>(std::atof(to[i].c_str())) : 0.0f;
            if (i)
                out << ' ';
            out << (1.0f - s) * x + s * y;
        }
        result[name] = out.str();
    }
    return result;
}

std::string BlendJsonText(const std::string& a, const std::string& b, float s)
{
    Json::Value va;
    Json::Value vb;
    ParseJson(a, va);
    ParseJson(b, vb);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, BlendJson(va, vb, s));
}
} // namespace KeyFrameBlend
