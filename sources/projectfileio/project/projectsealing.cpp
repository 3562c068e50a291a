#include "projectfileio/project/projectsealing.h"

#include <cstring>

#include <xxhash.h>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxcrypto/ed25519.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"

namespace ProjectIO
{
namespace
{
// Seeds under which the key and the value are hashed into the keystream's
// state. Part of the file format: sealed files open only in builds with the
// same values.
constexpr uint64_t k_scrambleKeySeed = 0x6F7276612D6B6579ull;
constexpr uint64_t k_scrambleValueSeed = 0x6F7276612D76616Cull;

class StandardSealing : public SealedFileSupport
{
public:
    bool GetFileKey(uint32_t version, const SignatureBlock* block, const std::string& customKey,
                    std::array<uint8_t, 32>& fileKey, std::string& reason) override
    {
        if (version & IO_SELF_SIGNED)
        {
            const std::string text = GetMakerKeyText();
            if (text.size() < fileKey.size())
            {
                reason = std::string("no maker key is set (setting \"") + k_makerPublicKeySetting + "\")";
                return false;
            }
            std::memcpy(fileKey.data(), text.data(), fileKey.size());
            return true;
        }
        if (version & IO_SIGNED_CUSTOM_KEY)
        {
            if (customKey.size() < fileKey.size())
            {
                reason = "the project is scrambled with a custom key, and no key of 32 bytes was given";
                return false;
            }
            std::memcpy(fileKey.data(), customKey.data(), fileKey.size());
            return true;
        }
        if (!block)
        {
            reason = "the signature block is missing";
            return false;
        }
        const std::string maker = Base64Decode(GetMakerKeyText());
        if (maker.size() != 32)
        {
            reason = std::string("no maker key is set (setting \"") + k_makerPublicKeySetting + "\")";
            return false;
        }
        const unsigned char* makerKey = reinterpret_cast<const unsigned char*>(maker.data());
        if (Ed25519::Verify(block->signature, block->contentHash, sizeof(block->contentHash), makerKey) != 1)
        {
            reason = "the maker's signature does not verify";
            return false;
        }
        if (!Ed25519::KeyExchange(fileKey.data(), makerKey, block->key))
        {
            reason = "the signature block holds no usable key";
            return false;
        }
        return true;
    }

    void ScrambleRegion(void* bytes, size_t length, const std::array<uint8_t, 32>& fileKey, uint32_t value) override
    {
        ProjectIO::ScrambleRegion(bytes, length, fileKey, value, true);
    }
};
} // namespace

std::string GetMakerKeyText()
{
    const std::string text = ConfigManager::GetStringVariable(k_makerPublicKeySetting);
    if (text.size() != 44 || Base64Decode(text).size() != 32)
    {
        Print(PRINT_ERROR, "The setting \"%s\" does not hold the base64 text of a 32-byte key.",
              k_makerPublicKeySetting);
        return std::string();
    }
    return text;
}

void ScrambleRegion(void* bytes, size_t length, const std::array<uint8_t, 32>& key, uint32_t value, bool enabled)
{
    if (!enabled || length == 0)
        return;
    uint8_t word[4];
    for (int i = 0; i < 4; ++i)
        word[i] = static_cast<uint8_t>(value >> (8 * i));
    QX::KeystreamScrambler::ApplyWithSeeds(bytes, length, XXH64(key.data(), key.size(), k_scrambleKeySeed),
                                           XXH64(word, sizeof(word), k_scrambleValueSeed));
}

std::shared_ptr<SealedFileSupport> MakeStandardSealedFileSupport()
{
    return std::make_shared<StandardSealing>();
}
} // namespace ProjectIO
