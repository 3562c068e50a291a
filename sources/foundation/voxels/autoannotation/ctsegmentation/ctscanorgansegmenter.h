#pragma once

#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

// Segments the organs of a CT volume with the outside runner
// "totalSegmentatorRunner" and makes its label image the project's masks.
// Holds no state. Two segmentations must not run at once (they share the
// runner console).
class ORV_API CTScanOrganSegmenter
{
public:
    // A new folder for one run's input and results, private to the user
    // (mode 0700) under the user's temporary folder; empty when it cannot be
    // made. The caller writes the volume into it as an image series and
    // removes it when done.
    static boost::filesystem::path MakeResultsFolder();

    // Runs the runner in resultsFolder with the project's NIfTI affine and
    // DICOM bias and scale, then converts the label image "projectMask.tiff"
    // it left there into the mask file beside projectPath (its stem with
    // ".ovk"). The old mask file is replaced only by a complete new one: on
    // any failure (the runner fails, the result is missing, not a regular
    // file or unreadable, the conversion fails) the old masks stay, the user
    // is told "Inference failed" and the result is false. Blocks until done.
    bool CreateTotalSegmentatorMask(const boost::filesystem::path& projectPath, const glm::mat4& transform,
                                    const glm::vec4& biasAndScale, const boost::filesystem::path& resultsFolder);
};
