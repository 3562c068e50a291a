// Sources, conversion and projects.
%{
#include "projectfileio/projecttypes/projecttypes.h"
%}
%include "projectfileio/projecttypes/projecttypes.h"

// Readers are reached through their provider handle only.
%ignore IReader;
%ignore SignedSampleSource;
%ignore DataProvider::DataProvider(std::shared_ptr<IReader>);
%ignore DataProvider::GetReader;
%ignore DataProvider::GetNativeHDF5Reader;
%ignore DataProvider::GetVolumeInfo;
%ignore DataProvider::GetDefaultOpticalModel;
%ignore DataProvider::operator=;
%ignore DataProvider::GetVoxelDimensions() const;
%ignore VolumeInfo;
%ignore OpticalModel;
%include "foundation/voxels/readers/ireader.h"
%include "foundation/voxels/readers/openreaders.h"

%ignore ConversionDriver::operator=;
%include "foundation/voxels/conversion/conversiondriver.h"

// The project handle: blocks, description and closing. Back ends, metadata
// stores and the mask and mesh stores stay inside.
namespace ProjectIO
{
class Project
{
public:
    Project();
    ~Project();
    void Close();
    bool DoesBlockExist(int timepoint, int path);
    Raster WaitForBlock(int timepoint, int path, bool sleepBetweenPolls);
    ProjectStatus GetStatus();
    DataType GetDataType();
    Channels GetChannelCount();
    int GetFrameCount();
    int GetPyramidHeight();
    int GetTreeK();
    glm::ivec3 GetBlockSize();
    glm::vec3 GetVoxelSize();
    std::string GetProjectName();
    boost::filesystem::path GetPathToOrvFile();
    glm::ivec3 GetProjectDimensionsInUnitVoxels();
    std::string GetBlockHash();
};
Project OpenProject(const boost::filesystem::path& path);
}

// The error text comes back beside the result.
%apply std::string& OUTPUT { std::string& error };
bool CreateProjectFile(const std::string& path, ProjectIO::Project& project, std::string& error);
%clear std::string& error;
void ApplyReaderDisplayDefaults(ProjectIO::Project& project, const DataProvider& source);
void RemoveProjectFile(const std::string& path);

// A box of one depth of a project's tree as one block (depth 0 is the root).
Raster GetCustomBlock(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& origin,
                      const glm::vec3& size, bool synchronous = false);
