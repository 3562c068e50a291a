// The mask octree file's reading and recovery: the input's first piece as a
// mask file ("fuzz.ovk") and its second, when there is one, as the index
// backup ("fuzz.mib"), for mask blocks of 4 x 4 x 4, 2 frames and pyramid
// height 2. A file that opens (or was recovered) must then read again as
// intact, and every entry's record is asked for.
#include <string>
#include <vector>

#include "foundation/voxels/octree/maskoctreefile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OrvFuzz::Init();
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    const std::string folder = OrvFuzz::FreshFolder("maskfile");
    const std::string ovk = folder + "/fuzz.ovk";
    OrvFuzz::WriteFile("maskfile/fuzz.ovk", pieces.empty() ? std::string() : pieces[0]);
    if (pieces.size() > 1)
        OrvFuzz::WriteFile("maskfile/fuzz.mib", pieces[1]);
    MaskOctree::Layout layout;
    layout.blockSize = glm::ivec3(4);
    layout.frames = 2;
    layout.pyramidHeight = 2;
    layout.treeK = 8;
    MaskOctree::MaskOctreeFile file(ovk, layout);
    ProjectIO::Index index;
    std::string why;
    const MaskOctree::ReadResult result = file.Read(index, why);
    if (result != MaskOctree::ReadResult::Opened && result != MaskOctree::ReadResult::Recovered)
        return 0;
    ProjectIO::Index again;
    OrvFuzz::Require(file.Read(again, why) == MaskOctree::ReadResult::Opened);
    OrvFuzz::Require(again.offsets == index.offsets && again.indexOffset == index.indexOffset);
    for (int frame = 0; frame < layout.frames; ++frame)
        for (int block = 0; block < index.blocksPerFrame; ++block)
        {
            const uint64_t entry = index.offsets[static_cast<size_t>(frame * index.blocksPerFrame + block)];
            std::vector<char> body;
            if (entry >= 2 && file.ReadBody(entry, frame, block, body, why))
                OrvFuzz::Require(body.size() == layout.BodyBytes());
        }
    return 0;
}
