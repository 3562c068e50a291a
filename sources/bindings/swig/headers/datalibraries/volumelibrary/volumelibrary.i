%include "datalibraries/volumelibrary/volumelibrary.h"
%template(LibraryEntryVector) std::vector<VolumeLibrary::LibraryEntry>;
