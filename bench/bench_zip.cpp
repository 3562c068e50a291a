// Streams one large entry into an archive and out again with methods 0
// (stored) and 8 (deflate), printing MB/s and peak memory next to zip and
// unzip on the same file. Peak memory must not grow with the entry's size.
// Usage: bench_zip [size in MiB, default 1024] [work folder, default $TMPDIR]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "benchsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"

namespace fs = boost::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

struct Figure
{
    double seconds = 0;
    double peakMiB = 0;
};

using OrvBench::PeakMiB;
using OrvBench::ResetPeakRSS;

Figure Measure(const std::function<bool()>& step)
{
    ResetPeakRSS();
    const auto start = Clock::now();
    if (!step())
    {
        std::fprintf(stderr, "bench_zip: a step failed\n");
        std::exit(1);
    }
    Figure f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peakMiB = PeakMiB();
    return f;
}

// Runs a shell command; its own peak resident size from wait4.
Figure Command(const std::string& command)
{
    const OrvBench::ChildRun run = OrvBench::RunChild({"/bin/sh", "-c", command});
    if (!run.ok)
    {
        std::fprintf(stderr, "bench_zip: '%s' failed\n", command.c_str());
        std::exit(1);
    }
    Figure f;
    f.seconds = run.seconds;
    f.peakMiB = run.peakMiB;
    return f;
}

// Voxel-like bytes: 16-bit samples of a smooth field with a few bits of
// noise, which deflate shrinks by about half, as it does real volumes.
void WriteSource(const std::string& path, size_t mib)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint16_t> block(524288);
    uint32_t x = 12345;
    uint64_t sample = 0;
    for (size_t i = 0; i < mib; ++i)
    {
        for (uint16_t& v : block)
        {
            x = x * 1664525u + 1013904223u;
            const uint64_t position = sample++;
            v = static_cast<uint16_t>(((position >> 4) % 2048) + ((position >> 13) % 512) + (x >> 27));
        }
        out.write(reinterpret_cast<const char*>(block.data()), 1048576);
    }
}

void Row(const char* what, const Figure& f, double mib)
{
    std::printf("  %-34s %8.1f MB/s   peak %7.1f MiB\n", what, mib * 1.048576 / f.seconds, f.peakMiB);
}
} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path work = fs::path(argc > 2 ? argv[2] : (tmp ? tmp : "/tmp")) / fs::unique_path("orv-bench-zip-%%%%%%");
    fs::create_directories(work);
    const std::string source = (work / "entry.bin").string();
    std::printf("bench_zip: one entry of %zu MiB in %s\n", mib, work.c_str());
    WriteSource(source, mib);

    for (int method : {0, 8})
    {
        std::printf("method %d (%s)\n", method, method == 0 ? "stored" : "deflate level 9");
        const std::string ours = (work / "ours.zip").string();
        const Figure write = Measure([&] {
            QX::FileHandle archive(new QX::DiskFile(ours, QX::IFile::FILE_WRITE), ours);
            QX::ZipWriter writer(archive);
            QX::FileHandle in(new QX::DiskFile(source, QX::IFile::FILE_READ), source);
            return writer.AddFileInParts("entry.bin", in, method) && writer.Close();
        });
        const fs::path oursOut = work / "ours-out";
        const Figure extract = Measure([&] {
            QX::FileHandle archive(new QX::DiskFile(ours, QX::IFile::FILE_READ), ours);
            QX::ZipReader reader(archive);
            return reader.IsValid() && reader.UnzipTo(oursOut);
        });
        fs::remove_all(oursOut);

        const std::string theirs = (work / "zip.zip").string();
        const Figure zip = Command("cd " + work.string() + " && zip -q " + (method == 0 ? "-0" : "-9") + " " +
                                   theirs + " entry.bin");
        const Figure unzip = Command("unzip -q -o " + theirs + " -d " + (work / "zip-out").string());
        fs::remove_all(work / "zip-out");
        Row("ZipWriter::AddFileInParts", write, static_cast<double>(mib));
        Row(method == 0 ? "zip -0 (baseline)" : "zip -9 (baseline)", zip, static_cast<double>(mib));
        Row("ZipReader::UnzipTo", extract, static_cast<double>(mib));
        Row("unzip (baseline)", unzip, static_cast<double>(mib));
        std::printf("  archive sizes: ours %.1f MiB, zip %.1f MiB\n", fs::file_size(ours) / 1048576.0,
                    fs::file_size(theirs) / 1048576.0);
        fs::remove(ours);
        fs::remove(theirs);
    }
    fs::remove_all(work);
    return 0;
}
