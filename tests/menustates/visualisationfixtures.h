#pragma once

// Projects for the visualisation menu's tests, converted by `orvane convert`
// from stacks that tifffile and nibabel write: 8-bit, 16-bit with three
// channels, 32-bit float, and a ten-frame time series.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include <glm/vec4.hpp>

#include "common/testsupport.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "virtualdisplay/virtualdisplay.h"

namespace VisFixture
{
// Comma-separated, nine significant digits: arguments for python.
inline std::string Numbers(const float* values, int count)
{
    std::ostringstream out;
    out.precision(9);
    for (int i = 0; i < count; ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// A colour as an element stores it (linear), and a named colour variable.
inline glm::vec4 Stored(const glm::vec4& colour)
{
    QX::RenderProxy proxy;
    proxy.SetColor(colour);
    return proxy.GetColor();
}

inline glm::vec4 Variable(const char* name)
{
    return GUILoader::GetInstance()->GetColorVariable(name);
}

// A GUI action as the menus' widgets send it.
inline void Dispatch(QX::EventManager* events, const char* name, const std::string& argument, bool checked,
                     float value, float value2, bool ongoing, uint64_t mask)
{
    QX::BasicEvents::GUIAction action;
    action.m_action = name;
    action.m_argument = argument;
    action.m_isChecked = checked;
    action.m_value = value;
    action.m_value2 = value2;
    action.m_isOngoing = ongoing;
    events->Dispatch(action, mask);
}

// A view of a display as RGBA rows, bottom row first.
inline std::vector<uint8_t> ReadView(VirtualDisplay* display, int view, int& width, int& height)
{
    QX::FrameBuffer* buffer = display->GetFrameBuffer(view);
    buffer->GetSize(width, height);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    buffer->BindForRead();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
}

// Runs `orvane convert` on what the python script wrote to argv[1].
inline std::string Convert(const std::string& name, const std::string& suffix, const std::string& script)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    const std::string input = folder + "/" + name + suffix;
    const OrvTest::ProcessResult made = OrvTest::RunPython(script, {input});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = folder + "/out/" + name + ".orv";
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(input) + " -o " +
        OrvTest::ShellQuote(orv) + " 2>&1");
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    return converted.exitCode == 0 ? orv : std::string();
}

inline std::string EightBit(const std::string& name)
{
    return Convert(name, ".tif", R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:7, 0:12, 0:10]
tifffile.imwrite(sys.argv[1], ((x * 20 + y * 9 + z * 5) % 256).astype(np.uint8))
)");
}

inline std::string SixteenBitThreeChannels(const std::string& name)
{
    return Convert(name, ".tif", R"(
import sys
import numpy as np
import tifffile
z, c, y, x = np.mgrid[0:5, 0:3, 0:9, 0:11]
tifffile.imwrite(sys.argv[1], ((x * 3000 + y * 700 + c * 9000 + z * 50) % 65536).astype(np.uint16), imagej=True,
                 metadata={'axes': 'ZCYX'})
)");
}

inline std::string FloatStack(const std::string& name)
{
    return Convert(name, ".tif", R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:6, 0:8, 0:9]
tifffile.imwrite(sys.argv[1], (x * 0.25 + y * 0.5 + z).astype(np.float32))
)");
}

inline std::string TenFrames(const std::string& name)
{
    return Convert(name, ".nii", R"(
import sys
import numpy as np
import nibabel
x, y, z, t = np.mgrid[0:8, 0:6, 0:5, 0:10]
nibabel.save(nibabel.Nifti1Image(((x * 9 + t * 20) % 256).astype(np.uint8), np.eye(4)), sys.argv[1])
)");
}

} // namespace VisFixture
