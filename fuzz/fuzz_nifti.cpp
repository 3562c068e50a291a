// NIfTI-1, NIfTI-2 and ANALYZE: the input as a ".nii" file (".nii.gz" when it
// is gzip data), and cut at an ORVFUZZ-FILE line into a ".hdr" and ".img" pair.
#include <nifti2_io.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "foundation/voxels/readers/openreaders.h"
#include "fuzzsupport.h"

namespace
{
// The reader takes the memory for the whole volume the header claims before
// it reads: inputs that claim more than this are not opened, as huge planes
// of other readers are not read.
constexpr uint64_t kVolumeLimit = 256ull << 20;

bool ClaimFits(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> name(nifti_findhdrname(path.c_str()), &std::free);
    if (!name)
        return true;
    int version = -1;
    std::unique_ptr<void, decltype(&std::free)> header(nifti_read_header(name.get(), &version, 0), &std::free);
    if (!header)
        return true;
    // Headers the reader refuses before the library converts them.
    if (version == 2 ? !nifti_hdr2_looks_good(static_cast<const nifti_2_header*>(header.get()))
                     : !nifti_hdr1_looks_good(static_cast<const nifti_1_header*>(header.get())))
        return true;
    nifti_image* image = nifti_image_read(path.c_str(), 0);
    if (image == nullptr)
        return true;
    const bool fits = image->nvox >= 0 && image->nbyper > 0 &&
                      static_cast<uint64_t>(image->nvox) <= kVolumeLimit / static_cast<uint64_t>(image->nbyper);
    const bool refused = image->nvox < 0 || image->nbyper <= 0 ||
                         static_cast<uint64_t>(image->nvox) >
                             std::numeric_limits<size_t>::max() / static_cast<size_t>(image->nbyper);
    nifti_image_free(image);
    return fits || refused;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    std::string path;
    if (pieces.size() == 1)
        path = OrvFuzz::WriteFile(size >= 2 && data[0] == 0x1f && data[1] == 0x8b ? "input.nii.gz" : "input.nii",
                                  data, size);
    else
    {
        path = OrvFuzz::WriteFile("pair.hdr", pieces[0]);
        OrvFuzz::WriteFile("pair.img", pieces[1]);
    }
    if (!ClaimFits(path))
        return 0;
    DataProvider reader;
    {
        OrvFuzz::RefusalWatch watch;
        reader = OpenNIFTI(path);
        OrvFuzz::RequireRefusalSaid(reader, watch);
    }
    OrvFuzz::Exercise(reader);
    return 0;
}
