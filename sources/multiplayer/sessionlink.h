#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

// What authenticates a joined client's datagrams, both ways: each end takes
// two keys at the join (one a direction) from the proof key and the two join
// nonces, numbers what it sends, and appends the number and a tag
// (crypto_auth, HMAC-SHA512-256) of every byte before it. A receiver checks
// the tag before anything of the datagram is read and takes each number
// once: a forged, cut or replayed datagram is dropped unread.
class ORV_API DatagramLink
{
public:
    enum class End
    {
        Client,
        Server,
    };
    static constexpr size_t k_clientNonceSize = 16;
    static constexpr size_t k_counterSize = 8;
    static constexpr size_t k_macSize = 32;
    static constexpr size_t k_trailerSize = k_counterSize + k_macSize;
    // Numbers this far below the highest taken are still taken once each:
    // datagrams the network reordered.
    static constexpr uint64_t k_window = 64;

    DatagramLink() = default;
    // The proof key is the code's (SessionKeys) or the host token; the
    // challenge is the server's, the nonce the client's.
    DatagramLink(End end, const std::string& proofKey, const std::string& challenge, const std::string& clientNonce);
    bool Valid() const { return !m_sendKey.empty(); }

    // Appends the next number and the tag after the `size` bytes at `bytes`,
    // which has room for k_trailerSize more; returns the sealed size.
    size_t Seal(uint8_t* bytes, size_t size);
    std::string Seal(const std::string& content);
    // The size of the content before the trailer when the tag is the peer's
    // and the number not taken before; 0 otherwise, and nothing changes.
    size_t Open(const uint8_t* bytes, size_t size);
    // Whether the tag is the peer's, the number left untaken.
    bool Authentic(const uint8_t* bytes, size_t size) const;

private:
    std::string m_sendKey;
    std::string m_receiveKey;
    uint64_t m_sent = 0;
    uint64_t m_highest = 0;
    uint64_t m_taken = 0; // bit i: m_highest - i was taken
    bool m_heard = false;
};

// The voice blocks' cipher: XChaCha20 under the session's voice key, its
// 24-byte nonce a prefix of 16 bytes, the speaker's slot and the block's
// number (both little-endian uint32). A client's blocks take the prefix of
// its join; the server's relays take 16 zero bytes and numbers of its own,
// so that no nonce serves two blocks under one key.
namespace VoiceCipher
{
constexpr size_t k_counterSize = 4;
constexpr size_t k_prefixSize = 16;
// The prefix of a client's blocks from the challenge its join answered.
ORV_API std::string JoinPrefix(const std::string& challenge);
inline std::string RelayPrefix() { return std::string(k_prefixSize, '\0'); }
// XORs the keystream into the bytes (the same call both ways); false when
// the key or prefix has the wrong size.
ORV_API bool Apply(const std::string& key, const std::string& prefix, uint32_t slot, uint32_t counter, uint8_t* bytes,
                   size_t size);
} // namespace VoiceCipher
