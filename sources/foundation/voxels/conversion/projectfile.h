#pragma once

// A standard project at a path of the caller's choosing, for converting into,
// the display hints and geometry of its source, and the removal of what an unfinished
// conversion left there.

#include <string>
#include <utility>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

// Makes a new, empty standard project whose block file is exactly path
// (which ends in ".orv"); its metadata archive and its conversion log (NAME.log,
// appended to) go beside it, the folder is created when missing. Nothing
// there is overwritten: an existing block file or archive is refused. False,
// with the reason in error, when the project cannot be made.
ORV_API bool CreateProjectFile(const std::string& path, ProjectIO::Project& project, std::string& error);

// What the source suggests for showing its data, stored as the new
// project's render settings: its window and contrast texts when they are
// not empty, and the absorption or maximum-projection model when it names
// one (the default model changes nothing).
ORV_API void ApplyReaderDisplayDefaults(ProjectIO::Project& project, const DataProvider& source);

// Where the source's voxels lie: their size and its unit, the orientation
// matrix (NIfTI's axes, rows in the matrix's columns) and DICOM's rescale
// values. A fact the source does not give is marked absent.
struct SourceGeometry
{
    bool hasSize = false;
    glm::vec3 size{1.0f};
    // The unit as projects store it ("mm", "\xB5m" ...); empty when none.
    std::string unit;
    bool hasOrientation = false;
    glm::mat4 orientation{0.0f};
    bool hasRescale = false;
    glm::vec4 rescale{0.0f};
    // What the reader added to signed samples (0 for none).
    int64_t sampleOffset = 0;
};

// A unit text as projects keep it ("micron", "um", "micrometer" and the UTF-8
// micro signs become "\xB5m"; angstrom becomes nm), and the factor that brings
// a size into it; other text is kept as it is, with factor 1.
ORV_API std::pair<std::string, float> StoredUnit(const std::string& unit);

// What source reports of its geometry. A size that is not positive and
// finite counts as none; (1, 1, 1) without a unit is what readers say when
// they know nothing. Units are spelt as projects keep them ("micron",
// "micrometer" and the UTF-8 micro sign become "\xB5m"; angstrom becomes nm,
// with the size scaled).
ORV_API SourceGeometry GeometryOf(DataProvider source);

// Stores what geometry holds in a new project ("voxelSize", "voxelUnit",
// "NIfTIAffineTransform", "DCMBiasAndScale", "sampleOffset"); absent facts
// keep the project's defaults.
ORV_API void ApplySourceGeometry(ProjectIO::Project& project, const SourceGeometry& geometry);

// "0.5 x 0.5 x 2 mm"; "1 x 1 x 1 (no unit)" for a size without a unit.
ORV_API std::string VoxelSizeText(const glm::vec3& size, const std::string& unit);

// Deletes what a conversion into path left behind: the block file, its
// metadata archive, its metadata store and an empty meshes folder (the log,
// which says why, is the caller's to keep or remove). Call it once every
// handle on the project is gone.
ORV_API void RemoveProjectFile(const std::string& path);
