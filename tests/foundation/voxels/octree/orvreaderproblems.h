#pragma once

// The problems orvreader.py finds in a project's files, for the mask tests
// of a target that passes ORV_ORVREADER.

#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"

namespace OctreeTest
{
// The reader's problems joined by ';', then a line end.
inline std::string Problems(const std::string& path)
{
    const OrvTest::ProcessResult r = OrvTest::RunCommand(
        std::string("/usr/bin/python3 ") + ORV_ORVREADER + " " + path +
        " | /usr/bin/python3 -c \"import json,sys; print(';'.join(json.load(sys.stdin)['problems']))\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}
} // namespace OctreeTest
