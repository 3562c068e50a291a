#pragma once

// Projects whose annotation records are written through the metadata
// operations and checked by python (plyvel, struct) in the unzipped archive,
// or written by python into an archive and read through the operations.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "openfixture.h"
#include "projectfileio/project/projectstore.h"

namespace AnnotationTest
{
struct Annotated
{
    std::string folder;
    std::string name;
    std::string Archive() const { return folder + "/" + name + ".ovm"; }
};

// A project of one 4 x 4 x 4 block; fill works on it before it is closed
// (which writes its metadata archive).
inline Annotated WriteAnnotated(const std::string& name, const std::function<void(ProjectIO::Project&)>& fill)
{
    ProjectTest::Layout layout;
    layout.dataType = ProjectIO::UINT8;
    layout.blockSize = glm::ivec3(4);
    layout.pyramidHeight = 0;
    const ProjectTest::Written w = ProjectTest::WriteProject(OrvTest::MakeScratchDir(name), name, layout, fill);
    return Annotated{w.folder, name};
}

inline std::string StorePrelude()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/annotationstore.py");
}

// Runs checks (after the shared python start) with the unzipped store as
// sys.argv[1] and args after it; its verdict, "ok\n" or the problems.
inline std::string CheckArchive(const Annotated& a, const std::string& checks,
                                const std::vector<std::string>& args = {})
{
    std::vector<std::string> all{ProjectTest::Unzip(a.Archive(), a.name + "-store")};
    all.insert(all.end(), args.begin(), args.end());
    return OrvTest::RunPython(StorePrelude() + checks, all).output;
}

// Replaces the project's archive with a store that python writes (the
// script calls pack_archive(sys.argv[1], records)).
inline void PackArchive(const Annotated& a, const std::string& script)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(StorePrelude() + script, {a.Archive()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// The project's back end with its store restored from the archive, as the
// opener leaves it.
inline std::shared_ptr<ProjectIO::ProjectImplStandard> OpenAnnotated(const Annotated& a)
{
    auto impl = ProjectTest::OpenBackEnd(a.folder, a.name);
    ProjectIO::RestoreProjectStore(*impl, nullptr);
    EXPECT_TRUE(impl->GetDBAccessor().IsOpen());
    return impl;
}
// One step of a tag table: a call, its result, and then the vocabulary and
// the tags of the tagged object.
struct TagStep
{
    const char* what;
    std::function<bool()> call;
    bool result;
    std::vector<std::string> vocabulary;
    std::vector<std::string> tags;
};

inline void RunTagSteps(const std::vector<TagStep>& steps,
                        const std::function<std::vector<std::string>()>& vocabulary,
                        const std::function<std::vector<std::string>()>& tags)
{
    for (const TagStep& step : steps)
    {
        EXPECT_EQ(step.call(), step.result) << step.what;
        EXPECT_EQ(vocabulary(), step.vocabulary) << step.what;
        EXPECT_EQ(tags(), step.tags) << step.what;
    }
}
} // namespace AnnotationTest
