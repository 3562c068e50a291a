/*
 * Computes HMAC-SHA256 in two SHA256 passes: the padded key XORed with 0x36 goes in front of the
 * message, then the same key XORed with 0x5c goes in front of the first digest.
 */
#include "qxframework/qxcrypto/hmacsha256.h"

#include "qxframework/qxcrypto/sha256.h"

std::string HmacSha256(const std::string& key, const std::string& message)
{
    const size_t block = 64;
    std::string k = key;
    if (k.size() > block)
    {
        unsigned char digest[SHA256::DIGEST_SIZE];
        SHA256 hash;
        hash.init();
        hash.update(reinterpret_cast<const unsigned char*>(k.data()), static_cast<unsigned int>(k.size()));
        hash.final(digest);
        k.assign(reinterpret_cast<const char*>(digest), sizeof(digest));
    }
    // A 20-byte key gains 44 zero bytes here and a hashed long key gains 32, so the loop can index
    // all 64.
    k.resize(block, '\0');
    std::string inner(block, '\0'), outer(block, '\0');
    for (size_t i = 0; i < block; ++i)
    {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    unsigned char digest[SHA256::DIGEST_SIZE];
    SHA256 hash;
    hash.init();
    hash.update(reinterpret_cast<const unsigned char*>(inner.data()), static_cast<unsigned int>(inner.size()));
    hash.update(reinterpret_cast<const unsigned char*>(message.data()), static_cast<unsigned int>(message.size()));
    hash.final(digest);
    hash.init();
    hash.update(reinterpret_cast<const unsigned char*>(outer.data()), static_cast<unsigned int>(outer.size()));
    // update has copied these bytes by the time final overwrites the same array.
    hash.update(digest, sizeof(digest));
    hash.final(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}
