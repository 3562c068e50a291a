#include "multiplayer/sessionkeys.h"

#include <sodium.h>

#include "qxframework/qxcrypto/hmacsha256.h"

namespace
{
const char k_proofLabel[] = "orvane join proof";
const char k_voiceLabel[] = "orvane session voice";

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes)
    {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}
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
    keys.voice = Hex(HmacSha256(key, k_voiceLabel));
    return keys;
}

std::string SessionKeys::NewSalt()
{
    std::string salt(k_saltSize, '\0');
    if (sodium_init() >= 0)
        randombytes_buf(&salt[0], salt.size());
    return salt;
}

std::string SessionKeys::JoinProof(const std::string& key, const std::string& nonce)
{
    return HmacSha256(key, nonce);
}

std::string SessionKeys::SlotProof(const std::string& key, const std::string& nonce, uint32_t slot)
{
    std::string message = "slot" + nonce;
    for (int i = 0; i < 4; ++i)
        message += static_cast<char>((slot >> (8 * i)) & 255);
    return HmacSha256(key, message);
}
