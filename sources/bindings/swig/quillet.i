// The engine for Python hosts: blocks as numpy arrays, conversion, projects,
// the binding utilities and the host's callback object. Wrapped calls give up
// the interpreter lock (threads="1"); engine threads take it back to reach
// Python (log callback, directors).
%module(directors="1", threads="1") quillet

%{
#include "bindings/bindinghelpers.h"
#include "bindings/csharpcallback.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "python/pythonbridge.h"
#include "python/pythonfolder.h"
%}

%include <stdint.i>
%include <std_string.i>
%include <std_vector.i>
%include <std_map.i>
%include "glm.i"
%include "common.i"

#define ORV_API
#define ORV_PRINTF(a, b)

%template(StringVector) std::vector<std::string>;
%template(IntVector) std::vector<int>;

%include "helpers.i"
%include "raster.i"
%include "conversion.i"
%include "pythonhost.i"
%include "stillpicture.i"
%include "library.i"
%include "ipc.i"
