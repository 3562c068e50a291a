// The stored login as it comes from disk: a record that reads must write back
// to bytes that read to the same record; damaged bytes are refused without
// allocating more than the input holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "online/login/userauthenticator.h"
#include "qxframework/qxfilesystem/memoryfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QX::FileHandle file(new QX::MemoryFile(reinterpret_cast<const char*>(data), size), "cache");
    UserAuthenticator::UserCredentials read;
    if (!UserAuthenticator::ReadCache(file, read))
        return 0;
    const std::string bytes = UserAuthenticator::CacheBytes(read);
    if (bytes.size() > size)
        std::abort();
    QX::FileHandle again(new QX::MemoryFile(bytes.data(), bytes.size()), "again");
    UserAuthenticator::UserCredentials back;
    if (!UserAuthenticator::ReadCache(again, back) || UserAuthenticator::CacheBytes(back) != bytes)
        std::abort();
    return 0;
}
