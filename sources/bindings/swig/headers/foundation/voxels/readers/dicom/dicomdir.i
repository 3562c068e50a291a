#ifdef SWIGPYTHON
// The reason comes back beside the result.
%apply std::string& OUTPUT { std::string& error };
#endif
%include "foundation/voxels/readers/dicom/dicomdir.h"
#ifdef SWIGPYTHON
%clear std::string& error;
#endif
