// What one guess at a session's access code costs an observer who captured a
// join: the code's key (Argon2id, SessionKeys::Derive) and its proof, next to
// the plain HMAC-SHA256 of the nonce keyed by the code that the proof was
// before, both measured in this run, and what trying every code of six
// characters of [0-9a-z] takes one core at each cost.
// Usage: bench_joinproof [derivations]   (default 5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "multiplayer/sessionkeys.h"
#include "qxframework/qxcrypto/hmacsha256.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void Report(const char* what, double seconds, double codes)
{
    const double years = seconds * codes / (365.25 * 24 * 3600);
    std::printf("%-34s %12.6f ms a guess   %14.3g years for every code\n", what, seconds * 1000.0, years);
}
} // namespace

int main(int argc, char** argv)
{
    const int derivations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double codes = std::pow(36.0, 6.0);
    const std::string salt = SessionKeys::NewSalt();
    const std::string nonce(16, '\x5a');

    // Plain HMAC: as many as fit into about a second.
    long hmacs = 0;
    std::string sink;
    const Clock::time_point start = Clock::now();
    while (Seconds(start) < 1.0)
        for (int i = 0; i < 1000; ++i, ++hmacs)
            sink = HmacSha256("k3x9q" + std::to_string(hmacs % 10), nonce);
    const double hmac = Seconds(start) / static_cast<double>(hmacs);

    // The derivation and the proof, the best of a few.
    double derived = 1e30;
    for (int i = 0; i < derivations; ++i)
    {
        const Clock::time_point one = Clock::now();
        const SessionKeys keys = SessionKeys::Derive("k3x9q" + std::to_string(i), salt);
        sink = SessionKeys::JoinProof(keys.proof, nonce, nonce);
        derived = std::min(derived, Seconds(one));
        if (!keys.Valid())
        {
            std::fprintf(stderr, "the derivation failed\n");
            return 1;
        }
    }
    std::printf("Six characters of [0-9a-z]: %.4g codes; one core.\n", codes);
    Report("HMAC-SHA256 keyed by the code", hmac, codes);
    Report("Argon2id key (3 passes, 64 MiB)", derived, codes);
    std::printf("The derived key costs %.0f times the plain HMAC.\n", derived / hmac);
    return sink.size() == 32 ? 0 : 1;
}
