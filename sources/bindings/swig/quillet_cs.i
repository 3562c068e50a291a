// The engine for C# hosts (Mono): sources, conversion, project blocks, a
// data-only core and its library, and the host's callback object, whose C#
// subclasses the engine calls (directors). glm vectors are C# structs.
%module(directors="1") Quillet

%{
#include <cstring>

#include "bindings/bindinghelpers.h"
#include "bindings/csharpcallback.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/projectio.h"

// The C side of the C# structs: laid out as glm's vectors.
struct OrvIVec3 { int x, y, z; };
%}

%include <stdint.i>
%include <std_string.i>
%include <std_vector.i>

#define ORV_API
#define ORV_PRINTF(a, b)

%template(StringVector) std::vector<std::string>;
%template(ByteVector) std::vector<unsigned char>;

// glm::ivec3 <-> struct IVec3 { int X, Y, Z; }, passed by value.
%typemap(ctype) glm::ivec3, const glm::ivec3& "OrvIVec3"
%typemap(imtype) glm::ivec3, const glm::ivec3& "IVec3"
%typemap(cstype) glm::ivec3, const glm::ivec3& "IVec3"
%typemap(in) glm::ivec3 %{ $1 = glm::ivec3($input.x, $input.y, $input.z); %}
%typemap(in) const glm::ivec3& (glm::ivec3 temp) %{ temp = glm::ivec3($input.x, $input.y, $input.z); $1 = &temp; %}
%typemap(out) glm::ivec3 %{ $result.x = $1.x; $result.y = $1.y; $result.z = $1.z; %}
%typemap(csin) glm::ivec3, const glm::ivec3& "$csinput"
%typemap(csout, excode=SWIGEXCODE) glm::ivec3 { IVec3 r = $imcall;$excode return r; }
%typemap(ctype) glm::vec3, const glm::vec3& "OrvIVec3"
%typemap(imtype) glm::vec3, const glm::vec3& "IVec3"
%typemap(cstype) glm::vec3, const glm::vec3& "IVec3"
%typemap(in) const glm::vec3& (glm::vec3 temp) %{ temp = glm::vec3($input.x, $input.y, $input.z); $1 = &temp; %}
%typemap(csin) const glm::vec3& "$csinput"
%pragma(csharp) moduleimports=%{
using System.Runtime.InteropServices;

[StructLayout(LayoutKind.Sequential)]
public struct IVec3
{
    public int X, Y, Z;
    public IVec3(int x, int y, int z) { X = x; Y = y; Z = z; }
    public override string ToString() { return "(" + X + ", " + Y + ", " + Z + ")"; }
}
%}

// Utilities.
%ignore WildCmp(const char*, const char*, int, const char*&, const char*&);
%ignore WildDigit(const char*, const char*, int, const char*&, const char*&);
%ignore str2ip(std::string&);
%include "bindings/bindinghelpers.h"
// str2ip consumes its text: C# gets the address and what is left.
%inline %{
struct IpText
{
    unsigned address;
    std::string rest;
};
IpText str2ip(const std::string& text)
{
    IpText parsed;
    parsed.rest = text;
    parsed.address = str2ip(parsed.rest);
    return parsed;
}
%}

// Blocks: description only; voxels as packed bytes (ProjectBlockBytes).
class Raster
{
public:
    Raster();
    ~Raster();
    glm::ivec3 GetSize() const;
    bool Valid() const;
    uint64_t GetDataSize() const;
};

class DataProvider
{
public:
    DataProvider();
    ~DataProvider();
    bool Valid() const;
    glm::ivec3 GetSize() const;
};
DataProvider OpenTIFF(std::string file);

class ConversionDriver
{
public:
    ConversionDriver(bool mask = false);
    ~ConversionDriver();
    void SetInput(DataProvider input);
    void SetOutput(ProjectIO::Project output);
    void Start();
    float GetPercentage() const;
    std::string GetError() const;
};

namespace ProjectIO
{
class Project
{
public:
    Project();
    ~Project();
    void Close();
    int GetPyramidHeight();
    glm::ivec3 GetBlockSize();
};
}
Raster GetCustomBlock(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& origin,
                      const glm::vec3& size, bool synchronous = false);

%feature("director") CSharpCallback;
%include "bindings/csharpcallback.h"

%nodefaultctor Core;
%newobject NewDataCore;
class Core
{
public:
    ~Core();
    void SetCloseOrvaneFromLayoutManagerCallback(CSharpCallback* callback);
    void CloseOrvaneFromLayoutManager();
};

%inline %{
// The settings the core reads as it starts.
void InitConfiguration()
{
    ConfigManager::Init();
}

// A core without graphics (a C# host's data-only engine).
Core* NewDataCore()
{
    return new Core(glm::ivec2(96, 96), false, false);
}

// The names of the core's volume library, in name order.
std::vector<std::string> LibraryNames(Core* core)
{
    std::vector<std::string> names;
    if (core && core->GetVolumeLibrary())
        for (const VolumeLibrary::LibraryEntry& entry : core->GetVolumeLibrary()->GetLibraryEntries())
            names.push_back(entry.name);
    return names;
}

// Adds a project to the core's library.
bool ImportIntoLibrary(Core* core, const std::string& path)
{
    return core && core->GetVolumeLibrary() && core->GetVolumeLibrary()->ImportProject(path);
}

// Makes the project file; the error text, empty on success.
std::string CreateProject(const std::string& path, ProjectIO::Project& project)
{
    std::string error;
    if (!CreateProjectFile(path, project, error) && error.empty())
        error = "not created";
    return error;
}

ProjectIO::Project OpenProjectFile(const std::string& path)
{
    return ProjectIO::OpenProject(path);
}

// A block's voxels with the rows' padding left out.
std::vector<unsigned char> RasterBytes(const Raster& raster)
{
    std::vector<unsigned char> bytes;
    if (!raster.Valid())
        return bytes;
    const glm::ivec3 s = raster.GetSize();
    const size_t row = raster.GetScanLineSize();
    bytes.resize(row * s.y * s.z);
    for (int z = 0; z < s.z; ++z)
        for (int y = 0; y < s.y; ++y)
            std::memcpy(bytes.data() + (static_cast<size_t>(z) * s.y + y) * row, raster.GetScanLinePtr(y, z), row);
    return bytes;
}
%}
