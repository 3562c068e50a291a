// The DICOM element walker: the facts of one file, the frames of
// encapsulated pixel data, and the series of a DICOMDIR.
#include <algorithm>

#include "foundation/voxels/readers/dicom/dicomdir.h"
#include "foundation/voxels/readers/dicom/dicomwalker.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = OrvFuzz::WriteFile("input.dcm", data, size);
    std::string error;
    if (DICOMDirectory::IsDICOMDIR(path))
    {
        std::vector<DICOMDirectory::DICOMDIRSeries> series;
        if (!DICOMDirectory::ListDICOMDIRSeries(path, series, error))
            OrvFuzz::Require(!error.empty());
        return 0;
    }
    DICOMFileInfo info(path);
    DICOMWalker::PixelDataPlace place;
    if (!DICOMWalker::ParseFile(path, info, &place, error))
    {
        OrvFuzz::Require(!error.empty());
        return 0;
    }
    if (place.valueLength == DICOMWalker::kUndefinedLength)
    {
        const uint32_t frames = static_cast<uint32_t>(std::max(1, info.m_ivSize.z));
        for (uint32_t frame : {0u, frames - 1, frames})
            for (uint16_t marker : {uint16_t(0), uint16_t(0xFF4F)})
            {
                std::vector<unsigned char> bytes;
                DICOMWalker::ReadEncapsulatedFrame(path, place.valueStart, frames, frame, marker, bytes, error);
            }
    }
    return 0;
}
