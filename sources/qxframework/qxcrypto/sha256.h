#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

// Incremental SHA-256 (FIPS 180-4). Plain data: copying an object forks the
// digest. The message length is counted in 64 bits, so every input length
// gives the standard digest.
class ORV_API SHA256
{
public:
    static constexpr unsigned int DIGEST_SIZE = 32;

    // Construction leaves the state zero; call init before the first update.
    void init();
    // Appends len bytes (len may be 0).
    void update(const unsigned char* message, unsigned int len);
    // Pads, compresses and writes DIGEST_SIZE bytes. Call init again to reuse.
    void final(unsigned char* digest);

protected:
    static constexpr unsigned int BLOCK_SIZE = 64;

    uint64_t m_totalLength = 0;       // bytes compressed so far, a multiple of 64
    unsigned int m_pendingLength = 0; // bytes waiting in m_block, 0..63 between calls
    unsigned char m_block[2 * BLOCK_SIZE] = {};
    uint32_t m_hash[8] = {};
};

// Lower-case hexadecimal SHA-256 digest, 64 characters.
ORV_API std::string sha256(std::string input);
ORV_API std::string sha256(const unsigned char* data, uint64_t length);
// The first length bytes of the file, read from its start; the file's position
// is left where it was. Empty, and logged, when the file cannot give that many
// bytes (a missing file or one shorter than length): a digest of fewer bytes
// would pass for the digest of the file.
ORV_API std::string sha256(QX::FileHandle file, uint64_t length);

namespace QX
{
// Two lower-case hexadecimal digits per byte, in order.
std::string DigestToHex(const unsigned char* digest, size_t size);
} // namespace QX
