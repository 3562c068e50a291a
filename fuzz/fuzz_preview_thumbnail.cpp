// A presentation item's thumbnail as the previews read it: one raster record
// in a memory file. A record that reads holds no more voxels than its bytes,
// and mirrors to a raster of its own size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/voxels/raster/raster.h"
#include "fuzzsupport.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PresentationFile::Narration item;
    item.narrationThumbnail = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    if (size != 0)
        item.narrationThumbnail.Write(reinterpret_cast<const char*>(data), size);
    const Raster raster = item.GetRaster();
    if (!raster.Valid())
        return 0;
    if (raster.GetDataSize() + 16 > size)
        std::abort();
    const Raster mirrored = raster.MirrorY();
    if (mirrored.GetSize() != raster.GetSize() || mirrored.GetDataSize() != raster.GetDataSize())
        std::abort();
    return 0;
}
