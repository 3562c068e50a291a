/*
 * Gives tests a GL fixture, meshes read from raw arrays, and a mesh set whose surroundings are
 * plain values. A typical test lets a Python script write arrays into the scratch folder, turns
 * them into a mesh with LoadMesh, and gets a set from MakeSet with a pointer to its links.
 * Changing a field of those links, or of the session inside them, changes what the set is told at
 * its next call. What the set sends is logged as strings, and what it draws comes back from Frame
 * as pixels. SetUp of the fixture loads the resources before the test body runs.
 */
#pragma once

// What the mesh set and mesh manager tests share: the engine's resources and
// configuration, numpy-made meshes read from files, a session and links the
// test controls, and the tests' orthographic camera.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/meshset/meshsession.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "orvbuildsettings.h"

namespace MeshSetTest
{
// The resource archive (shaders) and the default configuration, once.
inline void UseResources()
{
    // The static initialiser runs the lambda at the first call only, so each test can call this
    // without adding the archive twice.
    static const bool s_loaded = [] {
        const std::string path = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
        QX::FileHandle archive(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(archive, ORV_RESOURCE_ARCHIVE_KEY));
        ConfigManager::LoadConfig();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        return true;
    }();
    (void)s_loaded;
}

// Python with meshsetfixtures.py imported (*); its output, a failure when it
// fails.
inline std::string Python(const std::string& body, const std::vector<std::string>& args = {})
{
    const std::string prelude = "import os, struct, sys, json\nimport numpy as np\nsys.path.insert(0, " +
                                OrvTest::ShellQuote(ORV_MESHSET_PY_DIR) + ")\nfrom meshsetfixtures import *\n";
    const OrvTest::ProcessResult result = OrvTest::RunPython(prelude + body, args);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failed script
    // the output is still returned and the test goes on.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

template <typename T>
std::vector<T> ReadArray(const std::string& path)
{
    const std::string bytes = OrvTest::ReadFile(path);
    // Division drops an incomplete last value: 10 bytes read as float give 2 values, and only 8
    // bytes are copied.
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// The mesh of the file pair P.v / P.i, with its box and collision mesh; on
// the card when upload is set (keeping no CPU copy).
inline std::shared_ptr<SurfaceMesh> LoadMesh(const std::string& path, const std::string& name, bool upload)
{
    std::vector<float> vertices = ReadArray<float>(path + ".v");
    std::vector<uint32_t> indices = ReadArray<uint32_t>(path + ".i");
    EXPECT_FALSE(vertices.empty()) << path;
    // The box starts inside out, so the first vertex sets both corners. With no vertices it stays
    // that way, after the check above has failed the test.
    glm::vec3 boxMin(1e30f);
    glm::vec3 boxMax(-1e30f);
    // Four floats make a vertex and only the first three are its position. Testing v + 3 skips an
    // incomplete last vertex: with 10 floats, v takes 0 and 4, and 8 is refused.
    for (size_t v = 0; v + 3 < vertices.size(); v += 4)
    {
        const glm::vec3 p(vertices[v], vertices[v + 1], vertices[v + 2]);
        boxMin = glm::min(boxMin, p);
        boxMax = glm::max(boxMax, p);
    }
    auto mesh = std::make_shared<SurfaceMesh>(name);
    mesh->SetVertices(vertices, 4);
    mesh->SetIndices32(indices);
    mesh->SetBoundingBox(boxMin, boxMax);
    // This comes after the vertices and indices are set and before the upload, which leaves no CPU
    // copy.
    mesh->BuildCollisionMesh(false);
    mesh->SetUnsaved(false);
    mesh->SetOpacity(1.0f);
    if (upload)
        mesh->Upload(true);
    return mesh;
}

// A session the test sets up, recording what is sent to it.
class TestSession : public MeshSession
{
public:
    bool hasProject = true;
    std::shared_ptr<MeshSet> set;
    int clientState = 0;
    int narrationState = 0;
    bool dirty = false;
    std::map<std::string, float> tagOpacities;
    float globalOpacity = 1.0f;
    uint8_t useHighest = 0;
    std::string selected;
    std::map<std::string, glm::mat4> transforms;
    float cutOffset = 0.0f;
    // One string for each Send call, in call order. Sending does not change the fields above, so a
    // test that wants a sent value echoed back must set it itself.
    std::vector<std::string> sent;

    bool HasProject() override { return hasProject; }
    std::shared_ptr<MeshSet> CurrentMeshSet() override { return set; }
    int ClientState() override { return clientState; }
    int NarrationState() override { return narrationState; }
    bool IsWorldStateDirty() override { return dirty; }
    std::map<std::string, float> SharedTagOpacities() override { return tagOpacities; }
    float SharedGlobalOpacity() override { return globalOpacity; }
    uint8_t SharedUseHighestTagOpacity() override { return useHighest; }
    std::string SharedSelectedMesh() override { return selected; }
    std::map<std::string, glm::mat4> SharedMeshTransforms() override { return transforms; }
    float SharedCutOffset() override { return cutOffset; }
    void SendSelectedMesh(const std::string& name) override { sent.push_back("selected " + name); }
    // std::to_string writes six decimals, so an opacity of 0.5 is logged as "global 0.500000".
    void SendGlobalOpacity(float opacity) override { sent.push_back("global " + std::to_string(opacity)); }
    void SendTagOpacities(const std::map<std::string, float>& all) override
    {
        // Only the number of tags is kept, not their names or values: two tags give "tags 2".
        sent.push_back("tags " + std::to_string(all.size()));
    }
    void SendMeshTransform(const std::string& name, const glm::mat4& m) override
    {
        // glm matrices are indexed by column first, so m[3][0] is the x part of the translation;
        // the rest of the matrix is not logged.
        sent.push_back("transform " + name + " " + std::to_string(m[3][0]));
    }
};

class TestLinks : public MeshSet::Links
{
public:
    // Not owned: the test keeps the manager alive for as long as the set may ask for it.
    MeshManager* manager = nullptr;
    glm::mat4 project{1.0f};
    float scale = 1.0f;
    bool roiShown = false;
    glm::vec3 roiMin{0.0f};
    glm::vec3 roiMax{0.0f};
    TestSession session;

    MeshManager* Manager() override { return manager; }
    glm::mat4 ProjectTransform() override { return project; }
    float ProjectScale() override { return scale; }
    bool ShownRoi(glm::vec3& boxMin, glm::vec3& boxMax) override
    {
        // The box is written even when the return value says that none is shown.
        boxMin = roiMin;
        boxMax = roiMax;
        return roiShown;
    }
    MeshSession& Session() override { return session; }
};

// A set with test links; the links stay reachable through the pointer.
inline std::shared_ptr<MeshSet> MakeSet(TestLinks*& links)
{
    auto set = std::make_shared<MeshSet>(nullptr, false);
    auto owned = std::make_unique<TestLinks>();
    // The raw pointer is taken before the move, which leaves owned empty. It is valid only while
    // the set holds these links.
    links = owned.get();
    set->SetLinks(std::move(owned));
    return set;
}

// The camera of meshsetfixtures.py: eye (0, 0, 5), orthographic.
inline QX::Camera OrthoCamera()
{
    QX::Camera camera;
    camera.SetPosition(glm::vec3(0.0f, 0.0f, 5.0f));
    camera.SetTarget(glm::vec3(0.0f));
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.UpdateViewMatrix();
    // Depths count from the eye at z = 5, so geometry between z = 4.9 and z = -15 is in view,
    // within 2 units sideways and 1.5 up or down.
    camera.SetProjectionMatrix(glm::ortho(-2.0f, 2.0f, -1.5f, 1.5f, 0.1f, 20.0f));
    return camera;
}

// One frame of the set as the application draws it: update, highlights,
// meshes; the picture read back.
inline OrvTest::Pixels<uint8_t> Frame(MeshSet& set, QX::Camera& camera, float dt = 0.0f)
{
    // State that an earlier test may have left is set again here. The depth mask must be on before
    // glClear, or the depth buffer would keep its old values.
    glViewport(0, 0, OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set.Update(nullptr, camera.GetPosition(), dt);
    set.DrawHighlights(&camera);
    set.Draw(&camera);
    glFinish();
    return OrvTest::ReadRGBA(0, 0, OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight);
}

// Sets configuration variables for a test and puts them back after.
class ScopedBool
{
public:
    // The old value is read in the initialiser list, before the body overwrites it. Only the
    // name's pointer is kept, so the text must outlive this object, as a string literal does.
    ScopedBool(const char* name, bool value) : m_name(name), m_old(ConfigManager::GetBoolVariable(name))
    {
        ConfigManager::SetBoolVariable(name, value);
    }
    ~ScopedBool() { ConfigManager::SetBoolVariable(m_name, m_old); }

private:
    const char* m_name;
    bool m_old;
};

class GLMeshTest : public OrvTest::GLTest
{
protected:
    void SetUp() override
    {
        OrvTest::GLTest::SetUp();
        UseResources();
        // The folder takes the test's own name, without that of its suite.
        m_dir = OrvTest::MakeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string m_dir;
};
} // namespace MeshSetTest
