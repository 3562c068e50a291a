#pragma once

// What the mesh record and surface mesh tests share: python with
// meshrecords.py at hand, record files read back and a metadata store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <leveldb/options.h>

#include "common/testsupport.h"
#include "foundation/meshset/records/meshrecords.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace MeshTest
{
// Runs body with os, struct, sys, numpy (np) and meshrecords.py imported;
// its standard output, with a test failure when it fails.
inline std::string Python(const std::string& body, const std::vector<std::string>& args = {})
{
    const std::string prelude = "import os, struct, sys\nimport numpy as np\nsys.path.insert(0, " +
                                OrvTest::ShellQuote(ORV_MESH_PY_DIR) + ")\nfrom meshrecords import *\n";
    const OrvTest::ProcessResult result = OrvTest::RunPython(prelude + body, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// A record file read through the serialisation (which throws when it is cut).
template <typename Record>
Record ReadRecordFile(const std::string& path)
{
    QX::FileHandle handle(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    EXPECT_TRUE(handle.Valid()) << path;
    Record record;
    QXSerialisation::Read(handle, record);
    return record;
}

// A new store in dir with "default" registered and current.
inline ProjectIO::DBAccessor OpenStore(const std::string& dir)
{
    ProjectIO::DBAccessor db;
    db.SetPath(Utf8ToWString(dir));
    leveldb::Options options;
    options.create_if_missing = true;
    EXPECT_TRUE(db.Open(options));
    EXPECT_TRUE(db.AddDirectory("default"));
    EXPECT_TRUE(db.SetDirectory("default"));
    return db;
}
} // namespace MeshTest
