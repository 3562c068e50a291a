#pragma once

// The keys and the keystream of sealed block files: the maker key text, the
// scrambling of index tables and payloads, and the provider through which the
// opener unseals files (sealing.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "projectfileio/project/sealing.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
// The setting that holds the maker's Ed25519 public key as 44 characters of
// base64. Maker signatures are checked with it, and its first 32 characters
// are the key of self-signed files.
constexpr const char* k_makerPublicKeySetting = "makerPublicKey";

// The maker key text from the setting; empty, and logged, when it is not the
// base64 text of 32 bytes.
ORV_API std::string GetMakerKeyText();

// XORs the bytes with the keystream of the key and the value (0 for an index
// table or a metadata file, the record's path for a payload); the same call
// restores them. Does nothing unless enabled.
ORV_API void ScrambleRegion(void* bytes, size_t length, const std::array<uint8_t, 32>& key, uint32_t value,
                            bool enabled = true);

// The provider the opener uses unless another is installed: self-signed files
// use the maker key text; custom-key files the first 32 bytes of the key
// given to the opener (a shorter key is refused); maker-signed files must
// carry a signature of their content hash that the maker key verifies, and
// their key is the X25519 secret of the maker key and the project's private
// key in the signature block.
ORV_API std::shared_ptr<SealedFileSupport> MakeStandardSealedFileSupport();
} // namespace ProjectIO
