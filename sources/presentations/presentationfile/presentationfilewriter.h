#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/learningmodules/learningmodule.h"
#include "narration/narrationfile/narrationfile.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxexport.h"

// Builds, stores and edits presentations. Writes go through a temporary file
// renamed into place, so a failed or interrupted write leaves the old file;
// failures throw std::runtime_error with the serialisation message. The
// writer never scrambles: that is the presentation library's.
class ORV_API PresentationFileWriter
{
public:
    // A version-5 presentation dated now (UTC) at "presentation/<title>.ovp"
    // in the program data folder, replacing one of that title. The title
    // must be one safe file name; else nothing is written and the error says
    // why.
    void WriteFile(const std::string& title, const std::string& author, const std::string& description,
                   uint32_t minBuildNumber, std::vector<PresentationFile::NarrationProject> projects,
                   std::vector<PresentationFile::SupplementaryFile> files,
                   std::vector<PresentationFile::PresentationItemType> order,
                   std::vector<PresentationFile::Narration> narrations,
                   std::vector<LearningModule> learningModules);
    // Unchanged, header included, at the path its title gives.
    void WriteFile(const PresentationFile& presentation);
    void WriteFileWorkingDir(const PresentationFile& presentation, const boost::filesystem::path& path);
    // Does not unscramble.
    PresentationFile ReadFileWorkingDir(const boost::filesystem::path& path);

    // Shares the narration file's blobs but for the audio, which becomes MP3.
    static PresentationFile::Narration GetAsPresentationNarration(const std::string& name, NarrationFile narration);
    // Removes the scenes at the positions (ascending, positions of the order
    // as passed; others ignored) and keeps only the projects and files the
    // remaining scenes use, sorted by name, once each.
    static PresentationFile DeleteScenes(PresentationFile& presentation, const std::vector<int32_t>& positions);
    // Points the scenes at the positions at newName; the project list keeps
    // what the scenes use and ends with the new project.
    static PresentationFile SwapProjectReferences(PresentationFile& presentation,
                                                  const std::vector<int32_t>& positions,
                                                  const std::string& newName, const std::string& newHash);

};
