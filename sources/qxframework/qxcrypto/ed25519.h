#pragma once

#include <cstdint>

// Ed25519 signatures (RFC 8032) and X25519 key agreement (RFC 7748) over
// Ed25519 keys. Keys and signatures are byte arrays:
//   seed 32, public key 32, expanded private key 64 (SHA-512 of the seed,
//   first half clamped), signature 64 (R then S), shared secret 32.
namespace Ed25519
{
// Derives the RFC 8032 key pair of a seed. Runs in time independent of the seed.
void CreateKeyPair(unsigned char* publicKey, unsigned char* privateKey, const unsigned char* seed);

// 1 when signature is a valid RFC 8032 signature of the message under
// publicKey, else 0. Rejects S >= L and non-canonical encodings of A and R.
int Verify(const unsigned char* signature, const unsigned char* message, uint64_t messageLength,
           const unsigned char* publicKey);

// X25519 between one's own expanded private key (first 32 bytes used) and the
// other party's Ed25519 public key, taken to its Montgomery form. Returns
// false, with an all-zero secret, when the result is zero (a peer key of small
// order), which must never be used as a key.
[[nodiscard]] bool KeyExchange(unsigned char* sharedSecret, const unsigned char* publicKey, const unsigned char* privateKey);
} // namespace Ed25519
