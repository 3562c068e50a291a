%ignore DirectoryDescription::DirectoryDescription(DirectoryDescription&&);
%ignore DirectoryDescription::operator=;
%include "foundation/voxels/conversion/directorydescription/directorydescription.h"
%template(DirectoryDescriptionVector) std::vector<DirectoryDescription>;
%template(SeriesMap) std::map<uint32_t, std::string>;
