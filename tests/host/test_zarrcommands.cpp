// orvane with OME-Zarr stores: converted from a folder, its root metadata
// file, a loopback HTTP server and an S3 stand-in, with blocks equal to
// numpy's; described in place and from an address; refusals as one line.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commandscripts.h"
#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "hostcommands.h"

namespace stdfs = std::filesystem;
using HostTest::k_checkProject;
using HostTest::Q;
using HostTest::RunHost;

namespace
{
const std::string k_servers = std::string(ORV_ZARR_STORE_SCRIPTS) + "/zarrservers.py";

const std::string& Images()
{
    // The static local makes the images once per test process, on the first call, and later calls
    // return the same folder. Tests share it, so a test whose command writes into a store works on
    // a copy.
    static const std::string folder = [] {
        const std::string f = OrvTest::MakeScratchDir("zarrcommands");
        // RunPython takes the program's text, not its path, so the script is read first.
        const OrvTest::ProcessResult made =
            OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_ZARR_SCRIPTS) + "/makeomezarr.py"), {f});
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void and this
        // lambda returns the folder.
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return f;
    }();
    return folder;
}

// The command without S3 credentials of the user's, and with the settings'
// S3 endpoint at the given address.
OrvTest::ProcessResult OrvaneWithoutCredentials(const std::string& arguments)
{
    // The shell parses this line, so callers quote each path or address in the arguments with Q.
    // Standard error is merged into the output, which lets tests read error lines from it, and
    // standard input is empty, so a read from it ends at once.
    return OrvTest::RunCommand("env -u AWS_ACCESS_KEY_ID -u AWS_SECRET_ACCESS_KEY -u AWS_PROFILE "
                               "AWS_SHARED_CREDENTIALS_FILE=/nonexistent " +
                               Q(ORV_HOST_PATH) + " " + arguments + " 2>&1 </dev/null");
}

void SetS3Endpoint(const std::string& url)
{
    // The script below edits an existing config.xml and fails on open if there is none, so the
    // command runs once beforehand.
    ASSERT_EQ(OrvTest::RunCommand(Q(ORV_HOST_PATH) + " --version").exitCode, 0);
    // The pattern replaces what stands between the quotes of the s3Endpoint value. The replacement
    // is a lambda so that a backslash or group reference in the address is taken literally. The
    // assert on n stops the script before it writes if the setting is absent or occurs twice.
    const OrvTest::ProcessResult set = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text = open(path).read()
text, n = re.subn(r'(name="s3Endpoint" value=")[^"]*', lambda m: m.group(1) + sys.argv[1], text)
assert n == 1, 's3Endpoint'
open(path, 'w').write(text)
)",
                                                          {url});
    ASSERT_EQ(set.exitCode, 0) << set.output;
}

// The input may be a folder, a metadata file or an address. Each call names its own scratch
// folder, and the path is returned even when the conversion failed, with the failure already
// recorded.
std::string Converted(const std::string& input, const std::string& name)
{
    const std::string orv = OrvTest::MakeScratchDir(name) + "/out.orv";
    const OrvTest::ProcessResult run = OrvaneWithoutCredentials("convert " + Q(input) + " -o " + Q(orv));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return orv;
}

// The image is named apart from the input, so a store read over HTTP or S3 is compared with the
// same array as the local one. Callers expect "ok\n".
std::string Check(const std::string& orv, const std::string& image)
{
    return HostTest::CheckProjectBlocks(orv, Images() + "/" + image + ".0.npy", k_checkProject);
}
} // namespace

TEST(ZarrCommands, ConvertsAStoreFolderItsRootFileAndAVersion3Store)
{
    const std::string store = Images() + "/img.ome.zarr";
    const std::string orv = Converted(store, "zarrconvert");
    EXPECT_EQ(Check(orv, "img.ome.zarr"), "ok\n");
    EXPECT_EQ(Check(Converted(store + "/.zattrs", "zarrconvertattrs"), "img.ome.zarr"), "ok\n");
    EXPECT_EQ(Check(Converted(Images() + "/v3.ome.zarr/zarr.json", "zarrconvertv3"), "v3.ome.zarr"), "ok\n");
    EXPECT_EQ(Check(Converted(Images() + "/signed.zarr", "zarrconvertsigned"), "signed.zarr"), "ok\n");
}

TEST(ZarrCommands, InfoDescribesAStoreInPlaceAndAnAddressThroughItsReader)
{
    // info leaves a .Orvane folder inside a local store, as checked below, so it gets a copy and
    // the shared images stay unchanged.
    const std::string store = OrvTest::MakeScratchDir("zarrinfo") + "/img.ome.zarr";
    stdfs::copy(Images() + "/img.ome.zarr", store, stdfs::copy_options::recursive);
    const OrvTest::ProcessResult info = OrvaneWithoutCredentials("info " + Q(store));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("(OME-Zarr, Zarr version 2, 3 levels)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Levels:      1"), std::string::npos) << info.output;
    // The image is 51 x 45 x 37 voxels; each side raised to the next multiple of 4 gives 52 x 48 x
    // 40, so one block spans it.
    EXPECT_NE(info.output.find("Block size:  52 x 48 x 40 voxels"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Channels:    2"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Time points: 2"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Status:      valid"), std::string::npos) << info.output;
    EXPECT_TRUE(stdfs::is_directory(store + "/.Orvane"));

    OrvTest::ScriptServer server(k_servers, {"http", Images()});
    ASSERT_TRUE(server.Running());
    const OrvTest::ProcessResult remote = OrvaneWithoutCredentials("info " + Q(server.Url("/img.ome.zarr")));
    ASSERT_EQ(remote.exitCode, 0) << remote.output;
    // In place the project reports 1 level, but here the reader reports the store's 3. \xC2\xB5 is
    // the micro sign in UTF-8.
    for (const char* line : {"(OME-Zarr, Zarr version 2, 3 levels)", "Size:        51 x 45 x 37 voxels",
                             "Data type:   16-Bit", "  DAPI", "  GFP", "Time points: 2", "Levels:      3",
                             "Voxel size:  0.5 x 0.5 x 2 \xC2\xB5m"})
        EXPECT_NE(remote.output.find(line), std::string::npos) << line << "\n" << remote.output;
}

TEST(ZarrCommands, RemoteStoresConvertToTheSameBlocks)
{
    // The same store served over HTTP and from an S3 bucket.
    const std::string served = OrvTest::MakeScratchDir("zarrserved");
    // The HTTP server's root is bucket/data, while the S3 server's root is one folder above
    // bucket, so the first path part serves as the bucket name.
    stdfs::create_directories(served + "/bucket/data");
    stdfs::copy(Images() + "/img.ome.zarr", served + "/bucket/data/img.ome.zarr", stdfs::copy_options::recursive);
    {
        OrvTest::ScriptServer http(k_servers, {"http", served + "/bucket/data"});
        ASSERT_TRUE(http.Running());
        EXPECT_EQ(Check(Converted(http.Url("/img.ome.zarr"), "zarrhttp"), "img.ome.zarr"), "ok\n");
        // Exactly one request: the conversion fetches this chunk once and does not read it again.
        EXPECT_EQ(http.Count("GET", "/img.ome.zarr/0/0.0.0.0.0"), 1);
        // A pointer folder converts the store it names.
        const std::string pointer = OrvTest::MakeScratchDir("zarrpointer") + "/img";
        stdfs::create_directories(pointer + "/.Orvane");
        OrvTest::WriteFile(pointer + "/.Orvane/storePath.txt", http.Url("/img.ome.zarr") + "\n");
        EXPECT_EQ(Check(Converted(pointer, "zarrhttppointer"), "img.ome.zarr"), "ok\n");
        // The count runs on from the first conversion, so 1 + 1 = 2 shows that the pointer folder
        // led to the same server.
        EXPECT_EQ(http.Count("GET", "/img.ome.zarr/0/0.0.0.0.0"), 2);
    }
    OrvTest::ScriptServer s3(k_servers, {"s3", served, "--public", "bucket"});
    ASSERT_TRUE(s3.Running());
    SetS3Endpoint(s3.Url(""));
    EXPECT_EQ(Check(Converted("s3://bucket/data/img.ome.zarr", "zarrs3"), "img.ome.zarr"), "ok\n");
    EXPECT_GE(s3.Count("GET", "/bucket/data/img.ome.zarr/0/1.1.2.2.3"), 1);
}

TEST(ZarrCommands, StoresThatCannotBeReadGetOneLine)
{
    const std::string folder = OrvTest::MakeScratchDir("zarrbadcommands");
    // An empty zarray writes no .zarray, leaving the level folder 0 in place but bare.
    auto store = [&folder](const std::string& name, const std::string& zattrs, const std::string& zarray) {
        const std::string root = folder + "/" + name;
        stdfs::create_directories(root + "/0");
        OrvTest::WriteFile(root + "/.zattrs", zattrs);
        if (!zarray.empty())
            OrvTest::WriteFile(root + "/0/.zarray", zarray);
        return root;
    };
    const std::string ms =
        R"({"multiscales": [{"axes": [{"name":"y","type":"space"},{"name":"x","type":"space"}], "datasets": [{"path": "0"}]}]})";
    // The text stops after "compressor": on purpose. A case appends the value and the closing
    // brace, so in {"id": "lzma"}} the last brace closes the whole array description.
    const std::string array = R"({"zarr_format": 2, "shape": [4, 4], "chunks": [2, 2], "dtype": "<u2", "compressor": )";
    struct Case
    {
        std::string input;
        std::string says;
    };
    // The stores are written while this list is built, so they are on disk before the first
    // command runs.
    const std::vector<Case> cases = {
        {store("nometa.zarr", ms, ""), ".zarray file containing essential array metadata is missing."},
        {store("notjson.zarr", "{\"multiscales\": [", ""), ".zattrs is not valid JSON"},
        {store("codec.zarr", ms, array + R"({"id": "lzma"}})"), "compressor of 0 is not supported"},
        {"http://127.0.0.1:9/none.zarr", "Unable to open zarr store at path: http://127.0.0.1:9/none.zarr"},
        {[&folder] {
             // A pointer folder like the one that converts over HTTP, but its address has the ftp
             // scheme, which is refused.
             stdfs::create_directories(folder + "/pointer/.Orvane");
             OrvTest::WriteFile(folder + "/pointer/.Orvane/storePath.txt", "ftp://example.org/x.zarr\n");
             return folder + "/pointer";
         }(),
         "storePath.txt does not name a store"},
    };
    for (const Case& c : cases)
        for (const char* command : {"convert", "info"})
        {
            // Only convert takes an output path; info gets the input alone.
            const std::string out = std::string(command) == "convert" ? " -o " + Q(folder + "/out.orv") : "";
            const OrvTest::ProcessResult run = OrvaneWithoutCredentials(std::string(command) + " " + Q(c.input) + out);
            EXPECT_EQ(run.exitCode, 1) << command << " " << c.input << ": " << run.output;
            const std::vector<std::string> lines = HostTest::ErrorLines(run.output);
            // ASSERT, because lines[0] is read next and must exist.
            ASSERT_EQ(lines.size(), 1u) << command << " " << c.input << ": " << run.output;
            EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        }
}
