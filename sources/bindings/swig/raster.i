// Blocks. Their voxels reach Python as numpy copies (pythonhost.i); the raw
// buffer, the adopting constructors and the memory reservation stay inside.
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
