// SHA-256 throughput next to sha256sum on the same file, and Ed25519 / X25519
// operations per second next to `openssl speed`, all measured in this run.
// Usage: bench_crypto [megabytes]   (default 256)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qxframework/qxcrypto/ed25519.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxcrypto/sha256compress.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Returns whatever the shell command writes to standard output, or an empty string if the pipe
// can't be opened. The exit status is dropped, so callers judge success from the output or from
// the files the command should have made.
std::string Run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    // fread with an explicit count keeps zero bytes, which the DER output of openssl can hold.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Best of three timings of f, in seconds.
double BestOfThree(const std::function<void()>& f)
{
    // Larger than any real timing, so the first round replaces it.
    double best = 1e30;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = Clock::now();
        f();
        best = std::min(best, Seconds(start));
    }
    return best;
}

// Calls per second of f over about one second.
double Rate(const std::function<void()>& f)
{
    int calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do
    {
        // The clock is read once per 64 calls, which keeps its cost out of the rate of a fast f.
        // The last batch may run past one second, but calls and elapsed both include it, so the
        // quotient stays right.
        for (int i = 0; i < 64; ++i)
            f();
        calls += 64;
        elapsed = Seconds(start);
    } while (elapsed < 1.0);
    return calls / elapsed;
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}
} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    // MiB to bytes: 256 << 20 is 268435456.
    const size_t size = megabytes << 20;

    char dirTemplate[] = "/tmp/orv-bench-XXXXXX";
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? std::string(tmp) + "/orv-bench-XXXXXX" : dirTemplate;
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
    // the template.
    std::vector<char> dirName(base.begin(), base.end());
    dirName.push_back('\0');
    if (!mkdtemp(dirName.data()))
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirName.data();
    const std::string file = dir + "/data.bin";

    std::vector<unsigned char> data(size);
    // Start value of a xorshift generator. It must not be zero, because the shifts and xors would
    // then give zero forever.
    uint64_t state = 0x243f6a8885a308d3ULL;
    for (size_t i = 0; i < size; ++i)
    {
        // Each 64-bit state supplies eight bytes, lowest first: i = 8 steps the generator and
        // takes bits 0 to 7, i = 9 takes bits 8 to 15 of the same state.
        if (i % 8 == 0)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
        }
        data[i] = static_cast<unsigned char>(state >> (8 * (i % 8)));
    }
    {
        // The inner scope closes the stream, so all the data is flushed before another process
        // reads the file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
    }
    Run("cat " + Quote(file) + " > /dev/null");

    std::string ours;
    const double oursSeconds = BestOfThree([&] { ours = sha256(data.data(), size); });
    double portableSeconds = 0;
    {
        // A reference to the active function pointer, so assigning to it switches what sha256
        // calls. It is put back after the timing, which leaves the later HardwareCompression label
        // and code on the original choice.
        auto& active = QX::Sha256Detail::ActiveCompression();
        const auto saved = active;
        active = &QX::Sha256Detail::CompressPortable;
        portableSeconds = BestOfThree([&] { sha256(data.data(), size); });
        active = saved;
    }
    std::string tool;
    // This time includes starting the shell and the tool and reading the file, while the two runs
    // above hash a buffer already in memory.
    const double toolSeconds = BestOfThree([&] { tool = Run("sha256sum " + Quote(file)); });
    // Decimal megabytes for the MB/s columns: 256 MiB counts as about 268.4.
    const double mb = double(size) / 1e6;

    std::printf("SHA-256 over %zu MiB (file in page cache)\n", megabytes);
    std::printf("  %-34s %9.0f MB/s\n", QX::Sha256Detail::HardwareCompression() ? "Orvane (SHA extensions)" : "Orvane",
                mb / oursSeconds);
    std::printf("  %-34s %9.0f MB/s\n", "Orvane (portable)", mb / portableSeconds);
    // sha256sum prints 64 hex digits followed by the file name, so only the first 64 characters
    // are compared. Empty output from a failed run gives DIFFER.
    std::printf("  %-34s %9.0f MB/s   digests %s\n", "sha256sum (coreutils)", mb / toolSeconds,
                tool.compare(0, 64, ours) == 0 ? "agree" : "DIFFER");

    // A real signature to verify, from openssl.
    const std::string key = dir + "/key.pem", message = dir + "/message.bin", sigFile = dir + "/sig.bin";
    std::vector<unsigned char> msg(100, 'm');
    {
        std::ofstream out(message, std::ios::binary);
        out.write(reinterpret_cast<const char*>(msg.data()), static_cast<std::streamsize>(msg.size()));
    }
    Run("openssl genpkey -algorithm ed25519 -out " + Quote(key));
    Run("openssl pkeyutl -sign -rawin -inkey " + Quote(key) + " -in " + Quote(message) + " -out " + Quote(sigFile));
    const std::string der = Run("openssl pkey -in " + Quote(key) + " -pubout -outform DER");
    std::string signature;
    {
        std::ifstream in(sigFile, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        signature = s.str();
    }
    // Failed openssl commands show up here, as missing or short output. An Ed25519 signature is 64
    // bytes and its raw public key 32.
    if (der.size() < 32 || signature.size() != 64)
    {
        std::fprintf(stderr, "openssl could not make a signature\n");
        return 1;
    }
    // In the DER form of an Ed25519 public key the raw key is the last 32 bytes, after the
    // algorithm header.
    const unsigned char* publicKey = reinterpret_cast<const unsigned char*>(der.data() + der.size() - 32);
    const unsigned char* sig = reinterpret_cast<const unsigned char*>(signature.data());
    // Checked once before timing, so the verify rate is that of a signature that is accepted.
    if (Ed25519::Verify(sig, msg.data(), msg.size(), publicKey) != 1)
    {
        std::fprintf(stderr, "the openssl signature did not verify\n");
        return 1;
    }

    unsigned char seed[32] = {1, 2, 3}, pub[32], priv[64], shared[32];
    int sink = 0;
    const double verifyRate = Rate([&] { sink += Ed25519::Verify(sig, msg.data(), msg.size(), publicKey); });
    // Feeding a byte of each public key into the next seed makes every call depend on the one
    // before. This step also fills priv, which the key exchange below uses, so it has to run
    // first.
    const double keyPairRate = Rate([&] {
        Ed25519::CreateKeyPair(pub, priv, seed);
        seed[0] = pub[0];
    });
    const double exchangeRate = Rate([&] { sink += Ed25519::KeyExchange(shared, publicKey, priv); });

    // openssl speed prints "... EdDSA (Ed25519) <sign s> <verify s> <sign/s> <verify/s>" and
    // "... ecdh (X25519) <s> <op/s>".
    const std::string speed = Run("openssl speed -seconds 1 ed25519 ecdhx25519 2>/dev/null");
    // These stay 0 and are printed as such if openssl speed gives no matching line.
    double sslSign = 0, sslVerify = 0, sslExchange = 0;
    std::istringstream lines(speed);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        std::string word;
        while (words >> word)
            tokens.push_back(word);
        if (tokens.size() < 2)
            continue;
        if (line.find("EdDSA (Ed25519)") != std::string::npos)
        {
            // The rates are taken from the end of the line, so the number of words before them
            // doesn't matter: the last token is verify/s and the one before it sign/s.
            sslSign = std::atof(tokens[tokens.size() - 2].c_str());
            sslVerify = std::atof(tokens.back().c_str());
        }
        else if (line.find("ecdh (X25519)") != std::string::npos)
            sslExchange = std::atof(tokens.back().c_str());
    }
    std::printf("Ed25519 and X25519 (one thread)           Orvane       openssl speed\n");
    std::printf("  %-34s %9.0f /s   %9.0f /s\n", "verify", verifyRate, sslVerify);
    std::printf("  %-34s %9.0f /s   %9.0f /s (sign: the same base-point\n"
                "  %-34s                            multiplication plus two hashes)\n",
                "key pair from seed", keyPairRate, sslSign, "");
    std::printf("  %-34s %9.0f /s   %9.0f /s\n", "key exchange", exchangeRate, sslExchange);

    Run("rm -rf " + Quote(dir));
    // Using sink in the exit code keeps the results of the timed calls in use.
    return sink == -1 ? 1 : 0;
}
