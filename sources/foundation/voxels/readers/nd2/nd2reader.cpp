#include "foundation/voxels/readers/nd2/nd2reader.h"

#include "logging/logging.h"

Nd2Reader::Nd2Reader() = default;

Nd2Reader::~Nd2Reader() = default;

void Nd2Reader::InspectByReferenceFile(const std::string& path)
{
    m_open = false;
    Print(PRINT_WARNING, "ND2 files cannot be opened in this build (no ND2 reader): %s", path.c_str());
}

Raster Nd2Reader::ReadBlock(const glm::ivec3&, const glm::ivec3&, int)
{
    return Raster();
}
