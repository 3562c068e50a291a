// OBJ files with their material file and picture: the input's pieces (cut at
// "\nORVFUZZ-FILE\n") are the OBJ, "m.mtl" and "t.png", read into a
// temporary project; whatever is stored must read back.
#include "meshimportfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    std::vector<std::pair<std::string, std::string>> companions;
    if (pieces.size() > 1)
        companions.emplace_back("m.mtl", pieces[1]);
    if (pieces.size() > 2)
        companions.emplace_back("t.png", pieces[2]);
    OrvFuzz::ImportMeshBytes(".obj", pieces.empty() ? std::string() : pieces[0], companions);
    return 0;
}
