#include "multiplayer/sessionlink.h"

#include <sodium.h>

#include <cstring>

#include "multiplayer/packetheaders.h"
#include "qxframework/qxcrypto/hmacsha256.h"

namespace
{
const char k_toServerLabel[] = "orvane to server";
const char k_toClientLabel[] = "orvane to client";
const char k_voicePrefixLabel[] = "orvane voice";

static_assert(DatagramLink::k_macSize == crypto_auth_BYTES, "crypto_auth's tag");
static_assert(DatagramLink::k_trailerSize == PacketFormat::k_trailerSize, "the datagram trailer");
static_assert(DatagramLink::k_clientNonceSize == PacketFormat::k_clientNonceSize, "the client's join nonce");
static_assert(crypto_auth_KEYBYTES == 32, "an HMAC-SHA256 output keys crypto_auth");
static_assert(crypto_stream_xchacha20_NONCEBYTES == VoiceCipher::k_prefixSize + 8, "the voice nonce");

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }
} // namespace

DatagramLink::DatagramLink(End end, const std::string& proofKey, const std::string& challenge,
                           const std::string& clientNonce)
{
    if (proofKey.empty() || challenge.empty() || clientNonce.size() != k_clientNonceSize || !SodiumReady())
        return;
    const std::string joined = challenge + clientNonce;
    const std::string toServer = HmacSha256(proofKey, k_toServerLabel + joined);
    const std::string toClient = HmacSha256(proofKey, k_toClientLabel + joined);
    m_sendKey = end == End::Client ? toServer : toClient;
    m_receiveKey = end == End::Client ? toClient : toServer;
}

size_t DatagramLink::Seal(uint8_t* bytes, size_t size)
{
    const uint64_t counter = m_sent++;
    for (size_t i = 0; i < k_counterSize; ++i)
        bytes[size + i] = static_cast<uint8_t>(counter >> (8 * i));
    // Without keys the tag is zeros, which no receiver takes.
    if (Valid())
        crypto_auth(bytes + size + k_counterSize, bytes, size + k_counterSize, Bytes(m_sendKey));
    else
        std::memset(bytes + size + k_counterSize, 0, k_macSize);
    return size + k_trailerSize;
}

std::string DatagramLink::Seal(const std::string& content)
{
    std::string sealed = content + std::string(k_trailerSize, '\0');
    Seal(reinterpret_cast<uint8_t*>(&sealed[0]), content.size());
    return sealed;
}

bool DatagramLink::Authentic(const uint8_t* bytes, size_t size) const
{
    if (!Valid() || !bytes || size < k_trailerSize)
        return false;
    const size_t signedSize = size - k_macSize;
    return crypto_auth_verify(bytes + signedSize, bytes, signedSize, Bytes(m_receiveKey)) == 0;
}

size_t DatagramLink::Open(const uint8_t* bytes, size_t size)
{
    if (!Authentic(bytes, size))
        return 0;
    const size_t content = size - k_trailerSize;
    uint64_t counter = 0;
    for (size_t i = 0; i < k_counterSize; ++i)
        counter |= static_cast<uint64_t>(bytes[content + i]) << (8 * i);
    if (!m_heard || counter > m_highest)
    {
        const uint64_t shift = m_heard ? counter - m_highest : k_window;
        m_taken = shift >= k_window ? 1 : (m_taken << shift) | 1;
        m_highest = counter;
        m_heard = true;
        return content;
    }
    const uint64_t below = m_highest - counter;
    if (below >= k_window || (m_taken & (uint64_t(1) << below)))
        return 0;
    m_taken |= uint64_t(1) << below;
    return content;
}

std::string VoiceCipher::JoinPrefix(const std::string& challenge)
{
    return HmacSha256(challenge, k_voicePrefixLabel).substr(0, k_prefixSize);
}

bool VoiceCipher::Apply(const std::string& key, const std::string& prefix, uint32_t slot, uint32_t counter,
                        uint8_t* bytes, size_t size)
{
    if (key.size() != crypto_stream_xchacha20_KEYBYTES || prefix.size() != k_prefixSize || !SodiumReady())
        return false;
    unsigned char nonce[crypto_stream_xchacha20_NONCEBYTES];
    std::memcpy(nonce, prefix.data(), k_prefixSize);
    for (size_t i = 0; i < 4; ++i)
    {
        nonce[k_prefixSize + i] = static_cast<unsigned char>(slot >> (8 * i));
        nonce[k_prefixSize + 4 + i] = static_cast<unsigned char>(counter >> (8 * i));
    }
    return crypto_stream_xchacha20_xor(bytes, bytes, size, nonce, Bytes(key)) == 0;
}
