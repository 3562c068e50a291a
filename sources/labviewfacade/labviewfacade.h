#pragma once

// The functions a LabVIEW program calls, by their C++ (decorated) names, to
// run the engine in manual mode over the library's one execution driver:
//
//   LabViewFacade_Init                  once, on the thread of every later call
//   LabViewFacade_CreateProject ...     converts images into a project and
//                                       enters it into the volume library
//   LabViewFacade_OpenProject ...       opens a project file
//   loop: LabViewFacade_Update          one frame
//         LabViewFacade_IsGoingToClose  polled between frames
//         crosshair, region and window calls between frames
//   LabViewFacade_Terminate             last (Init may follow it again)
//
// Positions are voxel indices from the volume's first corner. Every call
// before a successful LabViewFacade_Init does nothing and answers 0 or
// false. Texts are NUL-terminated UTF-8 and must not be null.

#include "qxframework/qxexport.h"

class ExecutionDriver;

// Starts the engine once: a decorated window, crash dumps on, torch mode off.
ORV_API void LabViewFacade_Init();
// Converts the images of the reference file (one file of them) into the
// project folder destinationFolder / projectName, running frames while it
// converts, and enters the project into the volume library. With timeSeries
// each TIFF file is one time point, else one plane. False, with a line on
// standard output, when the request is refused (unsupported file type, a
// name that is not a plain file name, a destination that is not a project)
// or the conversion fails; nothing is removed or made for a refused one.
ORV_API bool LabViewFacade_CreateProject(const char* projectName, const char* destinationFolder,
                                         const char* referenceFile, bool timeSeries);
// Opens the project file as the current project, from the next frames on.
ORV_API void LabViewFacade_OpenProject(const char* path);
ORV_API void LabViewFacade_Update();
// The user closed the window: the program should terminate.
ORV_API bool LabViewFacade_IsGoingToClose();
// Ends the engine and closes its window.
ORV_API void LabViewFacade_Terminate();
ORV_API void LabViewFacade_ToBackground();
ORV_API void LabViewFacade_ToForeground();
// Moves the current volume project's crosshair to the voxel and shows or
// hides it; out-of-volume indices are kept as given.
ORV_API void LabViewFacade_SetCrosshair(int x, int y, int z, bool visible);
// The crosshair's voxel index, truncated toward zero; 0 without a volume.
ORV_API int LabViewFacade_GetCrosshairPositionX();
ORV_API int LabViewFacade_GetCrosshairPositionY();
ORV_API int LabViewFacade_GetCrosshairPositionZ();
// The region of interest spans the two corner voxels (in either order),
// clamped to the volume.
ORV_API void LabViewFacade_SetROI(int x0, int y0, int z0, int x1, int y1, int z1);

namespace LabViewFacade
{
// The facade's driver, made at the first call; for tests in the process.
ExecutionDriver& GetDriver();
} // namespace LabViewFacade
