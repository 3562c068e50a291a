#pragma once

// The STEP reader's own library, loaded when the first STEP file is read:
// OpenCASCADE is half of what the dynamic loader binds at start, and few
// sessions read STEP. A plain C interface, so that the module shares no
// class with the engine.

#include <stddef.h>
#include <stdint.h>

extern "C"
{
// What OrvStepTriangles found.
enum OrvStepResult
{
    ORV_STEP_TRIANGLES = 0,      // the positions are in the caller's storage
    ORV_STEP_NOT_READ = 1,       // the file is not a readable STEP file
    ORV_STEP_NO_TRIANGLES = 2,   // meshing gave no triangle
    ORV_STEP_TOO_MANY = 3,       // more vertices than an int32 index can count
    ORV_STEP_FAILED = 4          // OpenCASCADE failed; message says how
};

// Storage for count floats, owned by the caller; null when there is none.
typedef float* (*OrvStepAllocate)(void* context, uint64_t count);

// Every shape of the file meshed (linear deflection 1.0, angular 0.5), the
// faces' triangles in the file's model units, three vertices each, without
// shared vertices. On ORV_STEP_TRIANGLES the positions (9 floats per
// triangle) are in the storage asked once of allocate. message (may be
// null) takes the failure's text, cut to messageSize.
typedef int (*OrvStepTrianglesFunction)(const char* path, OrvStepAllocate allocate, void* context, char* message,
                                        size_t messageSize);
}

#define ORV_STEP_MODULE_FILE "libOrvaneStep.so"
#define ORV_STEP_TRIANGLES_SYMBOL "OrvStepTriangles"
