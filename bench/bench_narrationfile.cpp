// Writing and reading a 200 MB narration (150 MB recording, 60 world-state
// snapshots, 200 seek thumbnails of 256 by 256 RGBA) next to a plain write()
// and read() of the same bytes (the baseline), with the peak resident size of
// each step, all measured in this run.
// Usage: bench_narrationfile [recording MB]   (default 150)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "narration/narrationfile/narrationfilewriter.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
// Returns true only if every byte was written. write may take fewer bytes than asked, hence the
// loop; an error or a zero result ends it. O_TRUNC lets repeated rounds use the same path.
bool PlainWrite(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Waits until the data has been handed to the storage device, so the baseline includes that
    // time and not just the copy into the page cache.
    fsync(fd);
    close(fd);
    return done == bytes.size();
}

// Returns the number of bytes read, 0 if the file can't be opened. The size comes from seeking to
// the end, so the offset must be set back before reading. In the timed rounds the buffer already
// has the right size, and the resize costs nothing.
size_t PlainRead(const std::string& path, std::string& bytes)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    bytes.resize(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    lseek(fd, 0, SEEK_SET);
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = read(fd, &bytes[done], bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done;
}
} // namespace

int main(int argc, char** argv)
{
    // The recording has at least 1 MB, also when the argument isn't a number.
    const size_t recordingMB = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 150;
    char folderTemplate[] = "/tmp/bench_narrationfileXXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder)
        return 1;
    const std::string path = std::string(folder) + "/lesson.ovn";
    const std::string plainPath = std::string(folder) + "/plain.bin";

    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.header.minBuildNumber = 1;
    narration.projectNames = {"Brain"};
    narration.narration.narrationDurationSeconds = 600;
    {
        // The enclosing block frees this buffer before any peak is measured. The shift turns MB
        // into bytes: 150 gives 157,286,400.
        std::string recording(recordingMB << 20, '\0');
        // One byte in each 4096 gets the low eight bits of its block number, so offset 4096 holds
        // 1 and block 256 starts over at 0. All other bytes stay zero.
        for (size_t i = 0; i < recording.size(); i += 4096)
            recording[i] = static_cast<char>(i >> 12);
        narration.narration.recording.Write(recording.data(), recording.size());
    }
    for (int k = 0; k < 60; ++k)
    {
        NarrationFile::NarrationIndexEntry entry;
        // Snapshots stand at -1, 9, 19 and so on up to 589 s, with offsets 1 MiB apart, the last
        // at 59 MiB.
        entry.fileOffset = static_cast<uint64_t>(k) << 20;
        entry.drawingNodes.resize(3, std::vector<DrawingManager::DrawingNode>(40));
        narration.narrationIndex[k * 10.0 - 1.0] = entry;
    }
    // Each thumbnail has 256 * 256 * 4 = 262,144 bytes of pixels, so 200 of them add 50 MiB to the
    // recording.
    for (int k = 0; k < 200; ++k)
        narration.seekThumbnails[k * 3.0] = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(256, 256, 1));

    double writeSeconds = 0.0;
    // Reset once the narration is complete, so the base already contains it and the difference is
    // what writing adds on top.
    OrvBench::ResetPeakRSS();
    const double baseMiB = OrvBench::PeakMiB();
    writeSeconds = OrvBench::BestSeconds([&] { NarrationFileWriter::WriteFileWorkingDir(narration, path); }, 1);
    const double writeMiB = OrvBench::PeakMiB() - baseMiB;

    std::string bytes;
    // The bytes of the file just written become the payload of both baselines, so they move
    // exactly the same amount of data.
    const size_t size = PlainRead(path, bytes);
    const double mb = size / 1048576.0;
    const double plainWrite = OrvBench::BestSeconds([&] { PlainWrite(plainPath, bytes); });
    const double plainRead = OrvBench::BestSeconds([&] { PlainRead(plainPath, bytes); });
    bytes.clear();
    // clear alone would keep the capacity, and some 200 MB would remain in the base of the read
    // measurement. The narration is emptied below for the same reason.
    bytes.shrink_to_fit();

    narration = NarrationFile();
    OrvBench::ResetPeakRSS();
    const double readBase = OrvBench::PeakMiB();
    // Declared outside the lambda because the counts printed below come from what was read back,
    // not from what was built.
    NarrationFile read;
    const double readSeconds =
        OrvBench::BestSeconds([&] { read = NarrationFileWriter::ReadFileWorkingDir(path); }, 1);
    const double readMiB = OrvBench::PeakMiB() - readBase;

    std::printf("narration of %.0f MB (%zu index entries, %zu thumbnails)\n", mb, read.narrationIndex.size(),
                read.seekThumbnails.size());
    std::printf("write: %.0f MB/s, peak RSS +%.0f MiB; plain write() baseline: %.0f MB/s\n", mb / writeSeconds,
                writeMiB, mb / plainWrite);
    std::printf("read:  %.0f MB/s, peak RSS +%.0f MiB; plain read() baseline: %.0f MB/s\n", mb / readSeconds,
                readMiB, mb / plainRead);
    std::remove(path.c_str());
    std::remove(plainPath.c_str());
    // rmdir only removes an empty folder, so both files have to go first.
    rmdir(folder);
    return 0;
}
