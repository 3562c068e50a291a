// Blocks. Their voxels reach a host as copies (numpy arrays in Python,
// packed bytes in C#): the raw buffer, the adopting constructors and the
// memory reservation stay inside, since a host could keep a pointer past the
// buffer's life.
%ignore Raster::Raster(Raster&&);
%ignore Raster::operator=;
%ignore Raster::ConstructFromData;
%ignore Raster::AssignMemoryReservation;
%ignore Raster::AdoptBuffer;
%ignore Raster::GetData;
%ignore Raster::GetScanLinePtr;
%ignore Raster::size;
%ignore RasterDetail::HalvedRows;
%include "foundation/voxels/raster/raster.h"
