#pragma once

// What the opener needs to read a sealed block file (signed, self-signed or
// scrambled with a custom key): the file key and the keystream that scrambles
// index tables and block payloads. The signing code's provider
// (projectsealing.h) is installed from the start; without one, sealed files
// do not open and say so.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "projectfileio/project/record.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
class ORV_API SealedFileSupport
{
public:
    virtual ~SealedFileSupport();

    // The 32-byte file key of a sealed file with this version word. block is
    // the file's signature block, null for a file without one (custom key);
    // customKey is the key text handed to the opener. For a maker-signed
    // file the signature in the block must verify. False, with the reason,
    // when the file cannot be unsealed.
    virtual bool GetFileKey(uint32_t version, const SignatureBlock* block, const std::string& customKey,
                            std::array<uint8_t, 32>& fileKey, std::string& reason) = 0;
    // XORs the bytes with the keystream of the file key and the value (0 for
    // the index table, the record's path for a payload); applying it twice
    // restores them.
    virtual void ScrambleRegion(void* bytes, size_t length, const std::array<uint8_t, 32>& fileKey,
                                uint32_t value) = 0;
};

// The process-wide provider; an empty pointer removes it.
ORV_API void SetSealedFileSupport(std::shared_ptr<SealedFileSupport> support);
ORV_API std::shared_ptr<SealedFileSupport> GetSealedFileSupport();
} // namespace ProjectIO
