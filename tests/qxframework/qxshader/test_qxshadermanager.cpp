// The shader manager over the loose resource folder of these tests
// (shaders/ beside this file), on the process's one context: cached programs
// outlive a test.
#include <gtest/gtest.h>

#include <string>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxshader/qxshadermanager.h"

using OrvTest::LogCapture;
using OrvTest::StdoutCapture;
using QX::ShaderManager;

namespace
{
class ShaderManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        static bool s_added = false;
        if (!s_added)
            QX::FileSystem::AddResourcesSearchPath(ORV_TEST_SOURCE_DIR);
        s_added = true;
        ShaderManager::GetInstance()->SetPath("shaders/");
    }
};

GLint AttachedStages(const Shader* shader)
{
    GLint stages = 0;
    glGetProgramiv(shader->GetProgram(), GL_ATTACHED_SHADERS, &stages);
    return stages;
}
} // namespace

TEST_F(ShaderManagerTest, SameNamesBuildOnce)
{
    ShaderManager* manager = ShaderManager::GetInstance();
    Shader* first = nullptr;
    {
        // The warning listing shows the one compilation.
        StdoutCapture output;
        first = manager->GetShader("warn.fs", "plain.vs", "");
        const std::string printed = output.Finish();
        EXPECT_NE(printed.find("<--- Warning ! --->"), std::string::npos) << printed;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsLinked());
    EXPECT_EQ(first->GetLabel(), "FS:warn.fs;VS:plain.vs;GS:;D:");
    StdoutCapture output;
    Shader* second = manager->GetShader("warn.fs", "plain.vs", "");
    EXPECT_EQ(output.Finish(), "");
    EXPECT_EQ(second, first);
}

TEST_F(ShaderManagerTest, KeysTellProgramsApart)
{
    ShaderManager* manager = ShaderManager::GetInstance();
    Shader* plain = manager->GetShader("plain.fs", "plain.vs", "");
    ASSERT_TRUE(plain->IsLinked());
    EXPECT_EQ(AttachedStages(plain), 2);
    EXPECT_NE(plain->u_color.location, -1);

    // Swapped names: another key, and a program that cannot be built.
    Shader* swapped = manager->GetShader("plain.vs", "plain.fs", "");
    EXPECT_NE(swapped, plain);
    EXPECT_FALSE(swapped->IsLinked());

    Shader* withGeometry = manager->GetShader("plain.fs", "plain.vs", "pass.gs");
    EXPECT_NE(withGeometry, plain);
    EXPECT_TRUE(withGeometry->IsLinked());
    EXPECT_EQ(AttachedStages(withGeometry), 3);

    // A geometry file that is not there is left out.
    Shader* missingGeometry = manager->GetShader("plain.fs", "plain.vs", "absent.gs");
    EXPECT_TRUE(missingGeometry->IsLinked());
    EXPECT_EQ(AttachedStages(missingGeometry), 2);

    // Sub-folders are joined under the folder; paths are never normalised.
    Shader* sub = manager->GetShader("sub/plain.fs", "plain.vs", "");
    EXPECT_TRUE(sub->IsLinked());
    EXPECT_EQ(sub->u_color.location, -1);
    Shader* dotted = manager->GetShader("./plain.fs", "plain.vs", "");
    EXPECT_NE(dotted, plain);
    EXPECT_TRUE(dotted->IsLinked());

    // Compute and fragment keys never collide.
    Shader* compute = manager->GetComputeShader("fill.cs");
    EXPECT_TRUE(compute->IsLinked());
    EXPECT_EQ(compute->GetLabel(), "CS:fill.cs;D:");
    EXPECT_NE(manager->GetComputeShader("plain.fs"), manager->GetShader("plain.fs", "plain.vs", ""));
    EXPECT_EQ(manager->GetComputeShader("fill.cs"), compute);

    // Another folder leaves the cached programs in place.
    manager->SetPath("elsewhere");
    EXPECT_EQ(manager->GetShader("plain.fs", "plain.vs", ""), plain);
    EXPECT_EQ(manager->GetComputeShader("fill.cs"), compute);
}

TEST_F(ShaderManagerTest, MissingFileIsAFailedProgramReportedOnce)
{
    ShaderManager* manager = ShaderManager::GetInstance();
    LogCapture log;
    Shader* missing = manager->GetShader("absent.fs", "plain.vs", "");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->IsLinked());
    EXPECT_FALSE(missing->Use());
    ASSERT_GE(log.Pieces().size(), 2u);
    EXPECT_EQ(log.Pieces()[0], "E: ");
    EXPECT_EQ(log.Pieces()[1], "Program FS:absent.fs;VS:plain.vs;GS:;D: not built: cannot open shaders/absent.fs");
    log.Clear();
    EXPECT_EQ(manager->GetShader("absent.fs", "plain.vs", ""), missing);
    EXPECT_EQ(log.Text(), "");

    Shader* missingCompute = manager->GetComputeShader("absent.cs");
    EXPECT_FALSE(missingCompute->IsLinked());
    EXPECT_NE(log.Text().find("cannot open shaders/absent.cs"), std::string::npos) << log.Text();
}

// A context's programs end with it: the next one builds its own, which it
// can make current, and no program is recorded as current any more. The
// shared context stands in for both: only its number changes at the end.
TEST_F(ShaderManagerTest, AnEndedContextTakesItsProgramsAlong)
{
    ShaderManager* manager = ShaderManager::GetInstance();
    Shader* before = manager->GetShader("plain.fs", "plain.vs", "");
    ASSERT_TRUE(before->Use());
    const GLuint oldProgram = before->GetProgram();
    EXPECT_EQ(QX::s_currentProgram, oldProgram);
    QX::EndCurrentGLContext();
    EXPECT_EQ(QX::s_currentProgram, 0xFFFFFFFFu);
    Shader* after = manager->GetShader("plain.fs", "plain.vs", "");
    ASSERT_TRUE(after->IsLinked());
    EXPECT_NE(after->GetProgram(), oldProgram);
    EXPECT_TRUE(glIsProgram(after->GetProgram()));
    ASSERT_TRUE(after->Use());
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), after->GetProgram());
    EXPECT_EQ(manager->GetShader("plain.fs", "plain.vs", ""), after);
    glDeleteProgram(oldProgram);
}
