#pragma once

// Shared pieces of the VR device tests: the resources (for the settings'
// defaults) and a listener that writes down every call it gets.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxvr/vrdevice.h"

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "orvbuildsettings.h"

namespace VRTest
{
// The test context's window, which the device tests draw to.
inline constexpr int kWidth = OrvTest::GLContext::kWidth;
inline constexpr int kHeight = OrvTest::GLContext::kHeight;

// Each component within tolerance.
inline void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Mounts data.qx once, so that settings read their shipped defaults.
inline void MountResources()
{
    static bool mounted = false;
    if (mounted)
        return;
    mounted = true;
    const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    ConfigManager::LoadConfig();
}

// Writes the vector's components, each after a space.
inline void AppendRow(std::ostream& row, const glm::vec3& v)
{
    row << ' ' << v.x << ' ' << v.y << ' ' << v.z;
}

// Writes the matrix's upper-left size x size block column by column
// (numpy's order "F"), each number after a space.
inline void AppendRow(std::ostream& row, const glm::mat4& m, int size)
{
    for (int c = 0; c < size; ++c)
        for (int r = 0; r < size; ++r)
            row << ' ' << m[c][r];
}

// Writes the rows to a scratch file and runs the python check over it; the
// check's exit status 0 passes.
inline void ExpectPythonAccepts(const char* script, const std::string& rows, const std::string& name)
{
    const std::string path = OrvTest::MakeScratchDir(name) + "/rows.txt";
    OrvTest::WriteFile(path, rows);
    const OrvTest::ProcessResult result = OrvTest::RunPython(script, {path});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

inline std::string Describe(const VRControllerPtr& controller)
{
    if (!controller)
        return "-";
    return controller->GetName() + "#" + std::to_string(controller->GetDeviceIndex());
}

// Each call as one line: "Press left_controller#1 other right_controller#2
// button 4", "SetControllers devices 3 secondary ... primary ...".
class RecordingListener : public VRDeviceListener
{
public:
    void OnButtonPress(const VRControllerPtr& c, const VRControllerPtr& o, int b) override { Button("Press", c, o, b); }
    void OnButtonUnpress(const VRControllerPtr& c, const VRControllerPtr& o, int b) override
    {
        Button("Unpress", c, o, b);
    }
    void OnButtonTouch(const VRControllerPtr& c, const VRControllerPtr& o, int b) override { Button("Touch", c, o, b); }
    void OnButtonUntouch(const VRControllerPtr& c, const VRControllerPtr& o, int b) override
    {
        Button("Untouch", c, o, b);
    }
    void SetControllers(const VRControllerList& devices, const VRControllerPtr& secondary,
                        const VRControllerPtr& primary) override
    {
        calls.push_back("SetControllers devices " + std::to_string(devices.size()) + " secondary " +
                        Describe(secondary) + " primary " + Describe(primary));
        lastDevices = devices;
        lastSecondary = secondary;
        lastPrimary = primary;
    }

    std::vector<std::string> calls;
    VRControllerList lastDevices;
    VRControllerPtr lastSecondary;
    VRControllerPtr lastPrimary;

private:
    void Button(const char* kind, const VRControllerPtr& c, const VRControllerPtr& o, int b)
    {
        calls.push_back(std::string(kind) + " " + Describe(c) + " other " + Describe(o) + " button " +
                        std::to_string(b));
    }
};
// Marks the controllers as the tool chain does: the third argument of
// SetControllers primary, the second not.
class MarkingListener : public RecordingListener
{
public:
    void SetControllers(const VRControllerList& devices, const VRControllerPtr& secondary,
                        const VRControllerPtr& primary) override
    {
        if (auto* hand = dynamic_cast<QX::VR::IHandController*>(secondary.get()))
            hand->SetPrimary(false);
        if (auto* hand = dynamic_cast<QX::VR::IHandController*>(primary.get()))
            hand->SetPrimary(true);
        RecordingListener::SetControllers(devices, secondary, primary);
    }
};

// The log's lines that contain the text.
inline std::vector<std::string> LinesWith(const std::vector<std::string>& pieces, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& piece : pieces)
        if (piece.find(text) != std::string::npos)
            found.push_back(piece);
    return found;
}
} // namespace VRTest
