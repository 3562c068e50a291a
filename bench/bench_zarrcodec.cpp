// Zarr chunk decoding: MB/s of decoded samples per codec, next to numcodecs
// decoding the same chunk files in the same run; and the bytes a one-voxel
// box of a shard of 64 inner chunks reads, next to the shard's size.
//
// Usage: bench_zarrcodec [folder]   (default: $TMPDIR or /tmp)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include <json/json.h>

#include "benchsupport.h"
#include "foundation/voxels/zarr/zarrcodec.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Writes one 256 x 256 x 32 uint16 chunk of smooth data per codec, a shard of
// 4 x 4 x 4 inner chunks of 16^3 (zstd inner chunks, index at the end with
// its checksum), and prints numcodecs' decode rate of each chunk file.
const char* kScript = R"PY(
import os, sys, time
import numpy as np
import numcodecs
out = sys.argv[1]
z, y, x = np.mgrid[0:32, 0:256, 0:256]
data = (1000 + 400 * np.sin(x / 9.0) * np.cos(y / 13.0) + 30 * z + np.random.default_rng(1).normal(0, 8, x.shape))
data = data.astype("<u2")
codecs = {
    "blosc-lz4-shuffle": numcodecs.Blosc("lz4", 5, numcodecs.Blosc.SHUFFLE),
    "blosc-zstd": numcodecs.Blosc("zstd", 3, numcodecs.Blosc.SHUFFLE),
    "zstd": numcodecs.Zstd(3),
    "gzip": numcodecs.GZip(5),
    "zlib": numcodecs.Zlib(5),
}
numcodecs.blosc.set_nthreads(1)
for name, codec in codecs.items():
    encoded = codec.encode(data)
    with open(os.path.join(out, name), "wb") as f:
        f.write(encoded)
    best = 1e300
    for run in range(5):
        start = time.perf_counter()
        codec.decode(encoded)
        best = min(best, time.perf_counter() - start)
    print(name, data.nbytes / best / 1e6)
shard = np.arange(64 ** 3, dtype="<u2").reshape(64, 64, 64)
import crcmod.predefined
crc = crcmod.predefined.mkCrcFun("crc-32c")
index = np.zeros((4, 4, 4, 2), dtype="<u8")
body = b""
for p in np.ndindex(4, 4, 4):
    piece = numcodecs.Zstd(1).encode(shard[p[0]*16:(p[0]+1)*16, p[1]*16:(p[1]+1)*16, p[2]*16:(p[2]+1)*16].tobytes())
    index[p] = (len(body), len(piece))
    body += piece
raw = index.tobytes()
with open(os.path.join(out, "shard"), "wb") as f:
    f.write(body + raw + crc(raw).to_bytes(4, "little"))
)PY";

// Besides returning the rates, this run writes the chunk and shard files that main reads later, so
// it must come first. The keys are the names the script prints, which are also the file names. A
// line that isn't a name and a number is skipped.
std::map<std::string, double> RunBaselines(const std::string& folder)
{
    std::map<std::string, double> rates;
    for (const std::string& line : OrvBench::RunPythonBaseline(kScript, folder, "bench_zarrcodec.py"))
    {
        // The width of 63 in the format leaves room for the terminating zero; the two numbers must
        // change together.
        char name[64];
        double rate = 0.0;
        if (std::sscanf(line.c_str(), "%63s %lf", name, &rate) == 2)
            rates[name] = rate;
    }
    return rates;
}

std::string ReadWhole(const std::string& path)
{
    return QX::FileHandle(new QX::DiskFile(path, QX::IFile::FILE_READ), path).ReadAll();
}

// Copies the bytes into a new memory file, so each caller gets a handle of its own and decoding
// through it leaves the source string as it was.
QX::FileHandle Memory(const std::string& bytes)
{
    auto* file = new QX::MemoryFileAppenable(bytes.size());
    std::copy(bytes.begin(), bytes.end(), file->GetPointer());
    return QX::FileHandle(file, boost::filesystem::path());
}

// Counts the bytes read through it.
class CountingFile : public QX::DiskFile
{
public:
    using QX::DiskFile::DiskFile;
    // Adds the number of bytes asked for, before the read happens, so a short or failed read
    // counts in full. The counter is mutable because Read is const.
    bool Read(char* destination, size_t count, size_t* read = nullptr) const override
    {
        bytes += count;
        return QX::DiskFile::Read(destination, count, read);
    }
    mutable uint64_t bytes = 0;
};
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    // mkdtemp replaces the six X characters in place, so the string must be writable. From then on
    // it holds the name of the folder really created.
    std::string folder = base + "/bench_zarrcodec-XXXXXX";
    if (!mkdtemp(&folder[0]))
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::map<std::string, double> baselines = RunBaselines(folder);
    // 256 x 256 x 32 samples of two bytes make 4194304 bytes. It is both the size a decoded chunk
    // must have and the amount the rates are computed from.
    const uint64_t chunkBytes = 256ull * 256 * 32 * 2;

    std::printf("%-20s %12s %12s\n", "codec", "ours MB/s", "numcodecs");
    // The first name is the file and the key of the baseline, the second the id handed to
    // MakeCompressor. Both blosc files share one id, since a blosc buffer's own header tells which
    // compressor was used inside.
    const std::pair<const char*, const char*> codecs[] = {
        {"blosc-lz4-shuffle", "blosc"}, {"blosc-zstd", "blosc"}, {"zstd", "zstd"}, {"gzip", "gzip"}, {"zlib", "zlib"}};
    for (const auto& [name, id] : codecs)
    {
        const std::string encoded = ReadWhole(folder + "/" + name);
        Json::Value compressor;
        compressor["id"] = id;
        Zarr::BytesCodecPtr codec;
        // An empty file or a codec that can't be made costs only its own row; the remaining codecs
        // still run.
        if (encoded.empty() || !Zarr::MakeCompressor(compressor, codec, chunkBytes))
        {
            std::printf("%-20s failed to set up\n", name);
            continue;
        }
        // Starts above any real time so that the first run replaces it. Zero is kept as the mark
        // of a failed decode.
        double best = 1e300;
        for (int run = 0; run < 5; ++run)
        {
            // Decode leaves its result in the handle it was given, so each run needs a fresh one
            // with the encoded bytes. It is made before the clock starts.
            QX::FileHandle handle = Memory(encoded);
            const auto start = Clock::now();
            const bool ok = codec->Decode(handle);
            const std::chrono::duration<double> elapsed = Clock::now() - start;
            // A decode that reports success but yields another size counts as failed. The sample
            // values are not compared here.
            if (!ok || handle.GetSize() != chunkBytes)
            {
                std::printf("%-20s decode failed\n", name);
                best = 0;
                break;
            }
            best = std::min(best, elapsed.count());
        }
        const auto baseline = baselines.find(name);
        // Decoded bytes over the best time: 4194304 bytes in 2 ms print as 2097 MB/s. The test on
        // best avoids dividing by the zero that marks a failure, and a codec without a baseline
        // shows 0.
        std::printf("%-20s %12.0f %12.0f\n", name, best > 0 ? chunkBytes / best / 1e6 : 0.0,
                    baseline == baselines.end() ? 0.0 : baseline->second);
    }

    // The shard: 64^3 uint16 in inner chunks of 16^3.
    const Json::Value shardCodecs = [] {
        // This metadata must agree with how the script wrote the shard: inner chunks of 16 along
        // each axis, samples through bytes then zstd, and an index followed by its checksum.
        Json::Value list(Json::arrayValue);
        Json::Value sharding;
        sharding["name"] = "sharding_indexed";
        Json::Value& configuration = sharding["configuration"];
        for (int i = 0; i < 3; ++i)
            configuration["chunk_shape"].append(16);
        // append returns a reference to the new element, so the name is set on the object inside
        // the list.
        configuration["codecs"].append(Json::Value(Json::objectValue))["name"] = "bytes";
        configuration["codecs"].append(Json::Value(Json::objectValue))["name"] = "zstd";
        configuration["index_codecs"].append(Json::Value(Json::objectValue))["name"] = "bytes";
        configuration["index_codecs"].append(Json::Value(Json::objectValue))["name"] = "crc32c";
        list.append(sharding);
        return list;
    }();
    // The script's array is ordered z, y, x, so x is axis 2, the one that varies fastest.
    Zarr::AxisLayout layout;
    layout.axisCount = 3;
    layout.xAxis = 2;
    layout.yAxis = 1;
    layout.zPresent = true;
    layout.zAxis = 0;
    Zarr::ChunkShape shape{64, 64, 64, 1, 1};
    Zarr::CodecChain chain;
    const std::string shardPath = folder + "/shard";
    if (!Zarr::BuildCodecChain(shardCodecs, chain, ProjectIO::UINT16, shape, 0, layout))
        return 1;
    // The handle takes the file, and this pointer is kept to read the counter afterwards. It may
    // be used only while the handle lives.
    auto* counting = new CountingFile(shardPath, QX::IFile::FILE_READ);
    const QX::FileHandle shard(counting, shardPath);
    // The first voxel of inner chunk (1, 1, 1), so one inner chunk and the index are enough to
    // decode it.
    const glm::ivec3 voxel(16, 16, 16);
    const Raster one = Zarr::CodecChain::DecodeRegion(chain, shard, voxel, glm::ivec3(1), 0, 0);
    // The samples count upwards in storage order, wrapped to 16 bits: (16 * 64 + 16) * 64 + 16 =
    // 66576, which is stored as 1040.
    const uint16_t expected = static_cast<uint16_t>((voxel.z * 64 + voxel.y) * 64 + voxel.x);
    uint16_t got = 0;
    if (one.Valid())
        std::copy(one.GetData(), one.GetData() + 2, reinterpret_cast<unsigned char*>(&got));
    std::printf("one voxel of a 64-chunk shard: %llu bytes read of %zu (%s)\n",
                static_cast<unsigned long long>(counting->bytes), shard.GetSize(),
                one.Valid() && got == expected ? "right value" : "WRONG VALUE");
    // Loaded once, before the timed runs, so the rate doesn't depend on the disk.
    const std::string whole = ReadWhole(shardPath);
    double best = 1e300;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = Clock::now();
        const Raster all = Zarr::CodecChain::DecodeChunk(chain, Memory(whole), 0, 0);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        if (!all.Valid())
            return 1;
        best = std::min(best, elapsed.count());
    }
    // The shard holds 64^3 samples of two bytes, 524288 bytes, so a best time of 1 ms would print
    // 524 MB/s.
    std::printf("whole shard: %.0f MB/s of samples\n", 64.0 * 64 * 64 * 2 / best / 1e6);
    // The quotes keep a path with spaces as one argument.
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
