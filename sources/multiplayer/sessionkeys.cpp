#include "multiplayer/sessionkeys.h"

#include <sodium.h>

#include "qxframework/qxcrypto/hmacsha256.h"

namespace
{
const char k_proofLabel[] = "orvane join proof";
const char k_voiceLabel[] = "orvane session voice";
} // namespace

SessionKeys SessionKeys::Derive(const std::string& code, const std::string& salt)
{
    SessionKeys keys;
    if (salt.size() != k_saltSize || sodium_init() < 0)
        return keys;
    static_assert(k_saltSize == crypto_pwhash_SALTBYTES, "libsodium's salt size");
    unsigned char master[k_keySize];
    if (crypto_pwhash(master, sizeof(master), code.data(), code.size(),
                      reinterpret_cast<const unsigned char*>(salt.data()), k_passes, k_memory,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return keys;
    const std::string key(reinterpret_cast<const char*>(master), sizeof(master));
    sodium_memzero(master, sizeof(master));
    keys.proof = HmacSha256(key, k_proofLabel);
    keys.voice = HmacSha256(key, k_voiceLabel);
    return keys;
}

std::string SessionKeys::NewSalt()
{
    std::string salt(k_saltSize, '\0');
    if (sodium_init() >= 0)
        randombytes_buf(&salt[0], salt.size());
    return salt;
}

std::string SessionKeys::NewAccessCode(size_t length)
{
    static const char alphabet[] = "23456789abcdefghjkmnpqrstuvwxyz";
    std::string code;
    if (sodium_init() < 0)
        return code;
    for (size_t i = 0; i < length; ++i)
        code += alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    return code;
}

std::string SessionKeys::JoinProof(const std::string& key, const std::string& challenge,
                                   const std::string& clientNonce)
{
    return HmacSha256(key, challenge + clientNonce);
}

std::string SessionKeys::SlotProof(const std::string& key, const std::string& nonce, uint32_t slot)
{
    std::string message = "slot" + nonce;
    for (int i = 0; i < 4; ++i)
        message += static_cast<char>((slot >> (8 * i)) & 255);
    return HmacSha256(key, message);
}
