#pragma once

// The virtual display on a real Core: the resource archive's programs,
// textures and models on the process's one context, a fresh Core per test,
// receivers that record the cursor events of each view, and numpy helpers.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "common/glfixture.h"
#include "common/textreading.h"
#include "geometryrenderer/gldrawsupport.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace VDTest
{
// A shown prompt is placed by a task of the pool whose completion runs on
// this thread: runs the completions until it is placed, at most 10 s.
// False when it is still pending.
inline bool PlacePrompt(const VirtualDisplay& display)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (display.IsPromptPending() && std::chrono::steady_clock::now() < deadline)
    {
        TaskManager::GetInstance()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !display.IsPromptPending();
}

inline std::string Numbers(const float* values, size_t count)
{
    std::ostringstream out;
    out.precision(9);
    for (size_t i = 0; i < count; ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}
inline std::string Arg(const glm::mat4& m)
{
    return Numbers(&m[0][0], 16);
}
inline std::string Arg(const glm::vec3& v)
{
    return Numbers(&v[0], 3);
}

inline std::vector<double> Parse(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> values;
    std::string word;
    while (in >> word)
    {
        try
        {
            values.push_back(std::stod(word));
        }
        catch (...)
        {
        }
    }
    return values;
}

inline void ExpectMatrixNear(const glm::mat4& actual, const std::vector<double>& expected, double tolerance,
                             const std::string& what)
{
    ASSERT_EQ(expected.size(), 16u) << what;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c * 4 + r], tolerance) << what << " [" << c << "][" << r << "]";
}

// numpy: T, rot(angle, axis), lookat(eye, target, up) (a view matrix), the
// display's placement place(e, d) and mat(text) for glm's column order.
constexpr const char* kNumpyMath = R"(
import sys
import numpy as np
def vec(text):
    return np.array([float(v) for v in text.split(',')])
def mat(text):
    return vec(text).reshape(4, 4).T
def out(name, m):
    print(name, *np.asarray(m).T.ravel())
def T(x, y, z):
    m = np.eye(4); m[:3, 3] = (x, y, z); return m
def S(s):
    return np.diag([s, s, s, 1.0])
def rot(angle, axis):
    a = np.asarray(axis, float); a /= np.linalg.norm(a)
    K = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    m = np.eye(4); m[:3, :3] = np.eye(3) + np.sin(angle) * K + (1 - np.cos(angle)) * K @ K; return m
def lookat(eye, target, up):
    f = target - eye; f /= np.linalg.norm(f)
    s = np.cross(f, up); s /= np.linalg.norm(s)
    u = np.cross(s, f)
    m = np.eye(4); m[0, :3] = s; m[1, :3] = u; m[2, :3] = -f; m[:3, 3] = -m[:3, :3] @ eye
    return m
def place(e, d):
    # The frame 1.25 along the gaze and 0.1 below it, facing the eye.
    return np.linalg.inv(lookat(e, e + d, np.array([0, 0, 1.0])) @ T(*(-1.25 * d[:2]), 0.1 - 1.25 * d[2]))
)";

// Records the cursor events of one view's mask into a shared log.
class Recorder : public QX::EventReceiver<QX::GUICursorMove>,
                 public QX::EventReceiver<QX::GUICursorPress>,
                 public QX::EventReceiver<QX::GUICursorScroll>
{
public:
    Recorder(int view, std::vector<std::string>* log) : m_view(view), m_log(log) {}
    void OnEvent(const QX::GUICursorMove& e) override
    {
        std::ostringstream text;
        text.precision(8);
        if (e.m_x == 3.4028235e38f && e.m_y == 3.4028235e38f)
            text << m_view << " leave h" << e.m_hand;
        else
            text << m_view << " move h" << e.m_hand;
        m_log->push_back(text.str());
        lastX = e.m_x;
        lastY = e.m_y;
    }
    void OnEvent(const QX::GUICursorPress& e) override
    {
        m_log->push_back(std::to_string(m_view) + (e.m_isPressed ? " press h" : " release h") +
                         std::to_string(e.m_hand) + (e.m_isConsumed ? " consumed" : ""));
    }
    void OnEvent(const QX::GUICursorScroll& e) override
    {
        m_log->push_back(std::to_string(m_view) + " scroll " + std::to_string(static_cast<int>(e.m_delta)) + " h" +
                         std::to_string(e.m_hand) + (e.m_flag ? "" : " noflag"));
    }
    float lastX = 0.0f;
    float lastY = 0.0f;

private:
    int m_view;
    std::vector<std::string>* m_log;
};

// The archive is mounted as for the geometry renderer's drawing tests.
class CoreTest : public GeometryTest::DrawTest
{
protected:
    void SetUp() override
    {
        GeometryTest::DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        m_core.reset(new Core(glm::ivec2(96, 96), true));
        m_display = m_core->GetVirtualDisplay();
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override
    {
        m_recorders.clear();
        m_core.reset();
        GeometryTest::DrawTest::TearDown();
    }

    // One recorder per view 0 to 9, on the view's mask.
    void Listen()
    {
        QX::EventManager* events = m_core->GetEventManager();
        for (int view = 0; view < 10; ++view)
        {
            m_recorders.emplace_back(new Recorder(view, &m_log));
            Recorder* recorder = m_recorders.back().get();
            const uint64_t mask = VirtualDisplay::GetMask(view);
            events->Register<QX::GUICursorMove>(recorder, mask);
            events->Register<QX::GUICursorPress>(recorder, mask);
            events->Register<QX::GUICursorScroll>(recorder, mask);
        }
    }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> taken;
        taken.swap(m_log);
        return taken;
    }

    // Places the display in front of a camera at the origin looking along +y.
    void PlaceDisplay(const glm::vec3& eye = glm::vec3(0.0f), const glm::vec3& direction = glm::vec3(0, 1, 0))
    {
        QX::Camera* camera = m_core->GetCamera();
        camera->SetPosition(eye);
        camera->SetDirection(direction);
        m_display->ResetPosition(false, true);
        m_display->Update(0.0f);
    }

    // A world point of a view from its normalised position (views 0 to 6).
    glm::vec3 ViewPoint(int view, float nx, float ny) const
    {
        const float R = 1.175f;
        const float A = 0.5f;
        glm::vec2 half;
        int layout = view;
        switch (view)
        {
            case 0: half = glm::vec2(R * std::sin(A), 0.4f); break;
            case 1: half = glm::vec2(R * std::sin(0.612f * A), 0.12f); break;
            case 6: half = glm::vec2(R * std::sin(0.8f * A), 0.15f); layout = 9; break;
            default: half = glm::vec2(R * std::sin(0.4f * A), view < 4 ? 0.08f : 0.4f); break;
        }
        return glm::vec3(m_display->GetDisplayMatrix() * m_display->GetLayoutMatrix(layout) *
                         glm::vec4(nx * half.x, ny * half.y, 0.0f, 1.0f));
    }

    // Turns and moves a scripted controller so that its pointer starts at
    // eye and passes through target.
    static void Aim(ScriptedController& controller, const glm::vec3& eye, const glm::vec3& target)
    {
        const glm::vec3 forward = glm::normalize(target - eye);
        const glm::vec3 up = std::abs(forward.z) > 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
        glm::mat4 frame = glm::inverse(glm::lookAt(glm::vec3(0.0f), forward, up));
        frame[3] = glm::vec4(0, 0, 0, 1);
        // The pointer leaves the controller tilted -30 degrees about its x.
        const glm::mat4 orientation = frame * glm::rotate(glm::mat4(1.0f), 0.5235988f, glm::vec3(1, 0, 0));
        controller.SetOrientation(orientation);
        const glm::vec3 offset(frame * glm::vec4(QX::VR::k_pointerOffset, 0.0f));
        controller.SetPosition(eye - offset);
    }

    std::unique_ptr<Core> m_core;
    VirtualDisplay* m_display = nullptr;
    std::vector<std::string> m_log;
    std::vector<std::unique_ptr<Recorder>> m_recorders;
};
// Checks that a panel's pixels (RGBA rows from the bottom) hold its ground in
// the given regions, each a numpy index into `view` (height x width x 4) with
// a name for the message. Python reads the body's proxy colour from the
// shipped menu file (a "$" name resolved from _ColorVariables.xml), makes it
// linear (power 2.2) and blends it with its alpha over the cleared,
// transparent target; an sRGB target stores it encoded, one without alpha
// reads opaque. Python's answer is "ok\n" or what differs.
inline OrvTest::ProcessResult CheckMenuGround(const std::string& menu, const std::string& pixels, int width,
                                              int height, bool sRGB, bool alpha,
                                              const std::vector<std::pair<std::string, std::string>>& regions)
{
    const std::string dir = OrvTest::MakeScratchDir("menuground");
    for (const std::string& name : {menu, std::string("_ColorVariables.xml")})
    {
        const QX::FileHandle file = QX::FileSystem::OpenFile("Menus/" + name);
        if (!file.Valid())
            return OrvTest::ProcessResult{1, "Menus/" + name + " is missing\n"};
        OrvTest::WriteFile(dir + "/" + name, file.ReadAll());
    }
    OrvTest::WriteFile(dir + "/view.rgba", pixels);
    std::vector<std::string> args = {dir, menu, std::to_string(width), std::to_string(height), sRGB ? "1" : "0",
                                     alpha ? "1" : "0"};
    for (const auto& region : regions)
    {
        args.push_back(region.first);
        args.push_back(region.second);
    }
    return OrvTest::RunPython(R"(
import sys, numpy as np, xml.etree.ElementTree as ET
folder, menu = sys.argv[1], sys.argv[2]
width, height, srgb, keepsalpha = map(int, sys.argv[3:7])
proxy = ET.parse(folder + '/' + menu).getroot().find('body').find('proxy')
colour = proxy.get('color')
if colour.startswith('$'):
    variables = ET.parse(folder + '/_ColorVariables.xml').getroot()
    colour = next(c.get('value') for c in variables.iter('color') if c.get('name') == colour[1:])
rgba = np.array([float(v) for v in colour.split(',')]) / 255.0
rgb = rgba[:3] ** 2.2 * rgba[3]
if srgb:
    rgb = np.where(rgb <= 0.0031308, rgb * 12.92, 1.055 * rgb ** (1 / 2.4) - 0.055)
expected = np.round(np.append(rgb, rgba[3] if keepsalpha else 1.0) * 255.0)
view = np.fromfile(folder + '/view.rgba', dtype=np.uint8).reshape(height, width, 4).astype(float)
for what, index in zip(sys.argv[7::2], sys.argv[8::2]):
    pixels = eval(index, {'view': view, 'np': np}).reshape(-1, 4)
    worst = np.abs(pixels - expected).max()
    if worst > 1:
        print(what, 'differs by', worst, 'from', expected, 'e.g.',
              pixels[np.abs(pixels - expected).max(axis=1).argmax()])
        sys.exit(1)
print('ok')
)",
                              args);
}

// Checks that white text drawn in a rectangle of an sRGB panel (RGBA rows
// from the bottom; the rectangle left, top, right, bottom in pixels from the
// top-left) stands where PIL puts the same DejaVu Sans text of that pixel
// size at the rectangle's point the anchor names (common/textreading.h).
// The text's coverage is taken back out of the blend over the rectangle's
// own colour (its most common one) in linear light, where the panel blends;
// ink is coverage over 96 / 255, as PIL's. IoU 0.8 or more passes.
inline OrvTest::ProcessResult CheckCaption(const std::string& pixels, int width, int height, const std::string& text,
                                           int size, const glm::vec4& rect, const std::string& anchor)
{
    const std::string path = OrvTest::MakeScratchDir("caption") + "/view.rgba";
    OrvTest::WriteFile(path, pixels);
    return OrvTest::RunPython(std::string(OrvTest::kCaptionPlacement) + R"(
import sys
width, height, size = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[5])
left, top, right, bottom = [float(v) for v in sys.argv[6].split(',')]
view = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(height, width, 4)[::-1, :, 1] / 255.0
linear = np.where(view <= 0.04045, view / 12.92, ((view + 0.055) / 1.055) ** 2.4)
values, counts = np.unique(linear[int(top):int(bottom), int(left):int(right)], return_counts=True)
ground = values[counts.argmax()]
coverage = (linear - ground) / (1.0 - ground)
iou, line = placed(coverage > 96 / 255, sys.argv[4], '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', size,
                   [left, top, right, bottom], sys.argv[7], 4)
print(line)
sys.exit(0 if iou >= 0.8 else 1)
)",
                              {path, std::to_string(width), std::to_string(height), text, std::to_string(size),
                               Numbers(&rect[0], 4), anchor});
}
} // namespace VDTest
