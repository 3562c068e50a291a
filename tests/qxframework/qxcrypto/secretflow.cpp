// Runs the secret-key operations with the secret bytes marked undefined for
// valgrind's memcheck, which then reports every branch and every memory
// address that depends on them. "leak" branches on the public key and on the
// shared secret before they are published, so the test can show that the
// secret's taint reaches the ends of both operations and that the check sees it.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "qxframework/qxcrypto/ed25519.h"

namespace
{
volatile int s_sink = 0;

__attribute__((noinline)) void Touch()
{
    s_sink = s_sink + 1;
}

__attribute__((noinline)) int LeakOneBit(const unsigned char* secret)
{
    if (secret[5] & 1)
        Touch();
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    const bool leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
    unsigned char seedA[32], seedB[32];
    for (int i = 0; i < 32; ++i)
    {
        seedA[i] = static_cast<unsigned char>(i * 7 + 1);
        seedB[i] = static_cast<unsigned char>(i * 13 + 5);
    }
    unsigned char publicA[32], privateA[64], publicB[32], privateB[64], shared[32];
    Ed25519::CreateKeyPair(publicB, privateB, seedB); // builds the shared tables outside the check

    VALGRIND_MAKE_MEM_UNDEFINED(seedA, sizeof(seedA));
    Ed25519::CreateKeyPair(publicA, privateA, seedA);
    const bool ok = Ed25519::KeyExchange(shared, publicB, privateA);
    int extra = leak ? LeakOneBit(publicA) + LeakOneBit(shared) : 0;

    // The results themselves are published.
    VALGRIND_MAKE_MEM_DEFINED(publicA, sizeof(publicA));
    VALGRIND_MAKE_MEM_DEFINED(shared, sizeof(shared));
    VALGRIND_MAKE_MEM_DEFINED(&ok, sizeof(ok));
    VALGRIND_MAKE_MEM_DEFINED(&extra, sizeof(extra));
    for (unsigned char b : publicA)
        std::printf("%02x", b);
    std::printf(" %d %d\n", ok ? 1 : 0, extra);
    return 0;
}
