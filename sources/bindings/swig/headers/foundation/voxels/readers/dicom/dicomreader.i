#ifdef SWIGPYTHON
// The files on either side of the largest gap come back beside it.
%apply std::string& OUTPUT { std::string& before, std::string& after };
#endif
%include "foundation/voxels/readers/dicom/dicomreader.h"
#ifdef SWIGPYTHON
%clear std::string& before, std::string& after;
#endif
