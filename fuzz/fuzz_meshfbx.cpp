// FBX scenes (assimp), with their embedded pictures, read into a temporary project;
// whatever is stored must read back.
#include "meshimportfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OrvFuzz::ImportMeshBytes(".fbx", std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
