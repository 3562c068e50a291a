// Planes per second of the DICOM reader for a 500-slice uncompressed series
// and a 500-slice JPEG baseline series, next to pydicom decoding the same
// files (dcmread + pixel_array) in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/openreaders.h"

namespace
{
const int k_slices = 500;
const int k_size = 512;

// Needs numpy, pydicom and the dcmcjpeg tool. Each slice shows distances from the centre of the
// volume; the largest, about 440 in a corner of slice 0, times 97 is about 42700 and fits 16 bits.
// The JPEG slices are first saved uncompressed as source.dcm, which is deleted each time because
// Measure hands every file in the folder to the reader.
const char* const k_makeSeries = R"(
import os, subprocess, sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

folder, slices, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
y, x = np.mgrid[0:size, 0:size]
def dataset(pixels, z):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.InstanceNumber = z + 1
    ds.ImagePositionPatient = ["0", "0", str(z)]
    ds.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
    ds.PixelSpacing = ["0.5", "0.5"]
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = ds.Columns = size
    ds.BitsAllocated = ds.BitsStored = pixels.dtype.itemsize * 8
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    ds.PixelData = pixels.tobytes()
    return ds
for kind in ("raw", "jpeg"):
    os.makedirs(os.path.join(folder, kind), exist_ok=True)
for z in range(slices):
    ring = np.sqrt((x - size / 2) ** 2 + (y - size / 2) ** 2 + (z - slices / 2) ** 2)
    dataset((ring * 97).astype(np.uint16), z).save_as(os.path.join(folder, "raw", "%04d.dcm" % z), write_like_original=False)
    source = os.path.join(folder, "jpeg", "source.dcm")
    dataset((ring % 256).astype(np.uint8), z).save_as(source, write_like_original=False)
    subprocess.run(["dcmcjpeg", "+eb", source, os.path.join(folder, "jpeg", "%04d.dcm" % z)], check=True)
    os.remove(source)
)";

// The clock starts after the imports, so interpreter start-up isn't counted. Taking one pixel of
// pixel_array makes pydicom decode the whole plane. The rate is the only output, because the
// caller parses it as a number.
const char* const k_timePydicom = R"(
import glob, sys, time
import pydicom
files = sorted(glob.glob(sys.argv[1] + "/*.dcm"))
start = time.perf_counter()
total = 0
for name in files:
    total += int(pydicom.dcmread(name).pixel_array[0, 0])
elapsed = time.perf_counter() - start
print("%.1f" % (len(files) / elapsed))
)";

// Quotes a word for the shell. A single quote can't stand inside single quotes, so it closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Saves the script in folder, overwriting the previous one, and returns what it prints. args goes
// into the command line as it is, so callers must quote any paths in it.
std::string RunPython(const std::string& folder, const char* script, const std::string& args)
{
    const std::string scriptPath = folder + "/script.py";
    FILE* file = std::fopen(scriptPath.c_str(), "w");
    std::fputs(script, file);
    std::fclose(file);
    FILE* pipe = popen(("/usr/bin/python3 " + Quote(scriptPath) + " " + args).c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    // A script that exits with an error ends the benchmark, so callers only get the output of a
    // successful run. Error text from Python goes straight to the terminal.
    if (!pipe || pclose(pipe) != 0)
    {
        std::fprintf(stderr, "python failed: %s\n", output.c_str());
        std::exit(1);
    }
    return output;
}

void Measure(const char* label, const std::string& folder, const std::string& scratch)
{
    // The iterator gives the files in no particular order, and they are passed on that way.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().string());

    // Opening and reading are timed apart. The planes/s figure of the reader covers only the
    // ReadBlock calls, while that of pydicom includes parsing each file.
    const auto openStart = std::chrono::steady_clock::now();
    DataProvider provider = OpenDICOMs(files);
    const auto readStart = std::chrono::steady_clock::now();
    const glm::ivec3 size = provider.GetSize();
    // Sums the first element of every plane; printing it at the end keeps the reads from being
    // dropped as unused.
    uint64_t checksum = 0;
    for (int z = 0; z < size.z; ++z)
        checksum += provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0).GetData()[0];
    const auto end = std::chrono::steady_clock::now();
    const double openSeconds = std::chrono::duration<double>(readStart - openStart).count();
    const double readSeconds = std::chrono::duration<double>(end - readStart).count();
    const std::string pydicom = RunPython(scratch, k_timePydicom, Quote(folder));
    std::printf("%-22s %4d planes %dx%d: DICOMReader %8.1f planes/s (open %.2f s) | pydicom %8.1f planes/s  [%llu]\n",
                label, size.z, size.x, size.y, size.z / readSeconds, openSeconds, std::atof(pydicom.c_str()),
                static_cast<unsigned long long>(checksum));
}
} // namespace

int main()
{
    const char* base = std::getenv("TMPDIR");
    std::string scratch = std::string(base ? base : "/tmp") + "/bench-dicom-XXXXXX";
    // mkdtemp fills in the X characters in place and keeps the length, so the string can be used
    // directly afterwards.
    if (!mkdtemp(&scratch[0]))
        return 1;
    std::printf("Making %d-slice series of %dx%d...\n", k_slices, k_size, k_size);
    RunPython(scratch, k_makeSeries, Quote(scratch) + " " + std::to_string(k_slices) + " " + std::to_string(k_size));
    // The codecs are registered before the first series is opened and released after the last, so
    // the JPEG series is read while they are in place.
    DICOMReader::RegisterDecoderCodecs();
    Measure("uncompressed 16-bit", scratch + "/raw", scratch);
    Measure("JPEG baseline 8-bit", scratch + "/jpeg", scratch);
    DICOMReader::CleanupDecoderCodecs();
    // Takes both series and the last script with it.
    std::filesystem::remove_all(scratch);
    return 0;
}
