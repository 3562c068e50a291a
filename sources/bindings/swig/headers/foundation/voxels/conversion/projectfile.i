// The error text comes back beside the result.
%apply std::string& OUTPUT { std::string& error };
%include "foundation/voxels/conversion/projectfile.h"
%clear std::string& error;
