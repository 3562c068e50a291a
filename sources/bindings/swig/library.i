// The settings, the machine's volume library and the description of a
// source's files.
%{
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
%}

// Typed settings by name; the change callback belongs to the engine.
%ignore ConfigManager::SetVariableChangedCallback;
%include "configsettings/configmanager.h"

// The catalogue of projects. Archives go through the task pool and the
// room's progress bar, which a host does not drive: out.
%feature("flatnested") VolumeLibrary::LibraryEntry;
%rename(LibraryEntry) VolumeLibrary::LibraryEntry;
%ignore VolumeLibrary::ExportProject;
%ignore VolumeLibrary::CancelProjectExport;
%ignore VolumeLibrary::UnzipORVZ;
%ignore VolumeLibrary::AddMeshesToZipFile;
%ignore VolumeLibrary::ImportProject(const boost::filesystem::path&);
%include "datalibraries/volumelibrary/volumelibrary.h"
%template(LibraryEntryVector) std::vector<VolumeLibrary::LibraryEntry>;

// Which reader a source takes and, for a series, its files in order.
%ignore DirectoryDescription::DirectoryDescription(DirectoryDescription&&);
%ignore DirectoryDescription::operator=;
%ignore DirectoryDescription::FileKeyCombo;
%include "foundation/voxels/conversion/directorydescription/directorydescription.h"
%template(DirectoryDescriptionVector) std::vector<DirectoryDescription>;
%template(SeriesMap) std::map<uint32_t, std::string>;
