// Puts, gets and prefix scans per second through DBAccessor, next to raw
// LevelDB calls on the same keys and value bytes in a store of its own.
//
// Usage: bench_metadata [key count]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <leveldb/db.h>

#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string MakeFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_metadata_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
    {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return std::string(buffer.data()) + "/" + name;
}

leveldb::Options CreateOptions()
{
    leveldb::Options options;
    options.create_if_missing = true;
    options.error_if_exists = true;
    return options;
}

glm::vec3 ValueOf(int i)
{
    return glm::vec3(static_cast<float>(i), 0.5f, -1.0f);
}

void Row(const char* what, int count, double ours, double raw)
{
    std::printf("%-8s %12.0f %12.0f %8.2f\n", what, count / ours, count / raw, ours / raw);
}
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    std::vector<std::string> names(count);
    for (int i = 0; i < count; ++i)
        names[i] = "labels::" + std::to_string(i);

    // Through the accessor.
    const std::string ourFolder = MakeFolder("ours_meta");
    ProjectIO::DBAccessor db;
    db.SetPath(Utf8ToWString(ourFolder));
    std::string error;
    if (!db.Open(CreateOptions(), &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    db.AddDirectory("default");
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!db.PutInExperiment(names[i], ValueOf(i)))
            return 1;
    const double ourPut = Seconds(start);
    double checksum = 0;
    start = Clock::now();
    for (int i = 0; i < count; ++i)
        checksum += db.GetInExperiment(names[i], glm::vec3()).x;
    const double ourGet = Seconds(start);
    std::vector<std::pair<std::string, glm::vec3>> all;
    start = Clock::now();
    db.GetAll("default::labels::", all);
    const double ourScan = Seconds(start);
    checksum += static_cast<double>(all.size());

    // Raw LevelDB: the same keys and bytes, formatted and decoded by hand.
    const std::string rawFolder = MakeFolder("raw_meta");
    leveldb::DB* rawDb = nullptr;
    if (!leveldb::DB::Open(CreateOptions(), rawFolder, &rawDb).ok())
        return 1;
    std::unique_ptr<leveldb::DB> raw(rawDb);
    start = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        glm::vec3 v = ValueOf(i);
        if (!raw->Put(leveldb::WriteOptions(), "default::" + names[i],
                      leveldb::Slice(reinterpret_cast<const char*>(&v), sizeof(v)))
                 .ok())
            return 1;
    }
    const double rawPut = Seconds(start);
    start = Clock::now();
    std::string bytes;
    for (int i = 0; i < count; ++i)
    {
        glm::vec3 v(0.0f);
        if (raw->Get(leveldb::ReadOptions(), "default::" + names[i], &bytes).ok() && bytes.size() >= sizeof(v))
            std::memcpy(&v, bytes.data(), sizeof(v));
        checksum -= v.x;
    }
    const double rawGet = Seconds(start);
    start = Clock::now();
    std::vector<std::pair<std::string, glm::vec3>> rawAll;
    {
        std::unique_ptr<leveldb::Iterator> it(raw->NewIterator(leveldb::ReadOptions()));
        const std::string prefix = "default::labels::";
        for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next())
        {
            glm::vec3 v(0.0f);
            if (it->value().size() >= sizeof(v))
                std::memcpy(&v, it->value().data(), sizeof(v));
            rawAll.emplace_back(it->key().ToString(), v);
        }
    }
    const double rawScan = Seconds(start);
    checksum -= static_cast<double>(rawAll.size());

    std::printf("%d keys, vec3 values (per second; ratio = accessor time / raw time)\n", count);
    std::printf("%-8s %12s %12s %8s\n", "", "DBAccessor", "raw LevelDB", "ratio");
    Row("put", count, ourPut, rawPut);
    Row("get", count, ourGet, rawGet);
    Row("scan", count, ourScan, rawScan);
    if (checksum != 0)
        std::printf("checksum mismatch: %g\n", checksum);

    db.Close();
    raw.reset();
    std::filesystem::remove_all(std::filesystem::path(ourFolder).parent_path());
    std::filesystem::remove_all(std::filesystem::path(rawFolder).parent_path());
    return checksum == 0 ? 0 : 1;
}
