#pragma once

#include <cstdint>

// SHA-512 (FIPS 180-4), the hash inside Ed25519. Each call returns 0 on
// success and 1 on a bad argument.
struct Sha512Context
{
    uint64_t length;   // message bits compressed so far
    uint64_t state[8];
    uint64_t curlen;   // bytes waiting in buf
    unsigned char buf[128];
};

int Sha512Init(Sha512Context* md);
int Sha512Update(Sha512Context* md, const unsigned char* in, uint64_t inlen);
int Sha512Final(Sha512Context* md, unsigned char* out);
int Sha512(const unsigned char* message, uint64_t messageLength, unsigned char* out);
