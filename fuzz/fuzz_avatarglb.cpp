// Avatar models as the avatar service or the cache may hand them over: any
// bytes read as binary glTF (no file beside them), checked, and for a model
// the checks take, every sparse accessor expanded as the upload does.
#include <string>

#include <tiny_gltf.h>

#include "avatarmanager/avatarmodel.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tinygltf::Model model;
    std::string err;
    std::string warn;
    if (!Avatar::ParseModel(std::string(reinterpret_cast<const char*>(data), size), model, err, warn))
        return 0;
    if (!Avatar::CheckModel(model).empty())
        return 0;
    for (size_t a = 0; a < model.accessors.size(); ++a)
    {
        const tinygltf::Accessor& accessor = model.accessors[a];
        if (!accessor.sparse.isSparse)
            continue;
        const std::vector<unsigned char> bytes = Avatar::ExpandSparse(model, static_cast<int>(a));
        OrvFuzz::Require(accessor.bufferView >= 0 || bytes.size() == accessor.count * 12);
    }
    return 0;
}
