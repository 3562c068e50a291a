#pragma once

#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"

// Opening functions of the standard image formats. Each creates its reader,
// opens the source and returns a provider over it; whether the source opened
// is the reader's own state. A format whose reader is not part of this build
// gives an invalid provider (Valid() is false) and says so in the log.

// One DICOM series.
ORV_API DataProvider OpenDICOMs(std::vector<std::string> files);
// A stack of PNG, JPEG or BMP pictures, one plane each.
ORV_API DataProvider OpenPNGs(std::vector<std::string> files);
ORV_API DataProvider OpenJPEGs(std::vector<std::string> files);
ORV_API DataProvider OpenBMPs(std::vector<std::string> files);
// One TIFF file; or a list of them, as frames when asFrames is set.
ORV_API DataProvider OpenTIFF(std::string file);
ORV_API DataProvider OpenTIFFs(std::vector<std::string> files, bool asFrames);
// A NIfTI-1, NIfTI-2 or ANALYZE volume.
ORV_API DataProvider OpenNIFTI(std::string file);
// An NRRD volume; time tells whether the fourth axis holds frames.
ORV_API DataProvider OpenNRRD(std::string file, bool time);
ORV_API DataProvider OpenMRC(std::string file);
// A region of one channel of a BossDB experiment (bossdb/bossdbreader.h); an
// invalid provider when the region reaches outside the experiment's
// coordinate frame.
ORV_API DataProvider GetBossDBDataProvider(const std::string& collection, const std::string& experiment,
                                           const std::string& channel, glm::ivec3 offset, glm::ivec3 size);
