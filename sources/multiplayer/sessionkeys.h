#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

// The keys a session's members take from its access code: one memory-hard
// derivation (Argon2id) of the code under the session's salt, which the
// server's description carries, then a key for each use under its own
// label. A captured proof gives an observer nothing cheaper to try codes
// on than the derivation itself.
struct ORV_API SessionKeys
{
    static constexpr size_t k_saltSize = 16;
    static constexpr size_t k_keySize = 32;
    // The derivation's cost: passes and memory (bytes).
    static constexpr unsigned long long k_passes = 3;
    static constexpr size_t k_memory = 64u << 20;

    std::string proof; // keys the join proofs (HMAC-SHA256)
    std::string voice; // keys the voice blocks' cipher (VoiceCipher), 32 bytes

    bool Valid() const { return !proof.empty(); }

    // Empty keys when the salt is not k_saltSize bytes or the derivation
    // fails (no memory). Takes tens of milliseconds: never on a frame loop.
    static SessionKeys Derive(const std::string& code, const std::string& salt);
    // k_saltSize random bytes.
    static std::string NewSalt();
    // An access code of that many characters drawn from the system's random
    // source, of lower-case letters and digits that are not read as one
    // another (no 0, 1, i, l or o).
    static std::string NewAccessCode(size_t length);
    // The length below which a code is easy to guess online.
    static constexpr size_t k_goodCodeLength = 12;
    // The join proof: HMAC-SHA256 of the server's challenge and the
    // client's own nonce, which the link's keys take too (DatagramLink).
    static std::string JoinProof(const std::string& key, const std::string& challenge, const std::string& clientNonce);
    // The first message of a slot's TCP link: HMAC-SHA256 of "slot", the
    // nonce the join answered and the slot (uint32, little-endian).
    static std::string SlotProof(const std::string& key, const std::string& nonce, uint32_t slot);
};
