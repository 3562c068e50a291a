#ifdef SWIGPYTHON
// The error text comes back beside the result.
%apply std::string& OUTPUT { std::string& error };
#endif
%include "foundation/voxels/conversion/projectfile.h"
#ifdef SWIGPYTHON
%clear std::string& error;
#endif
