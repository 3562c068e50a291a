#pragma once

// Sealing a standard project's block file so that it travels alone and opens
// only unchanged (signed by the maker, or self-signed), or only with a site's
// key (custom key), and unsealing it again. Every procedure that rewrites the
// block file writes the new file beside it, checks it and renames it over
// the old one: a failure leaves the project as it was and returns false (or
// an empty text). None of them works on a project that is open.

#include <string>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

namespace ProjectIO
{
// With a signature file from the maker's signing service (four base64
// fields, "A:B:C:D"), signs the project with it; without one, self-signs it.
// Either way the project's metadata archive and the full hash are appended.
ORV_API bool Sign(const boost::filesystem::path& projectPath,
                  const boost::filesystem::path& signaturePath = boost::filesystem::path());
// Makes a signed or self-signed project plain again; its embedded metadata
// archive becomes the ".ovm" beside it.
ORV_API bool UnSign(const boost::filesystem::path& projectPath);
// Whether the block file is signed, self-signed or scrambled with a custom key.
ORV_API bool IsProjectSigned(const boost::filesystem::path& projectPath);

// The signing request for the maker's service: the project's content hash
// and the public key derived from it, base64, joined by ":". Also written to
// "<project name>_request.txt" in outputFolder. Empty when the project is not
// a readable standard project or the file cannot be written.
ORV_API std::string GenerateKey(const boost::filesystem::path& projectPath,
                                const boost::filesystem::path& outputFolder);
// Whether "encryptionKey.txt" in the program data holds exactly 32 bytes.
ORV_API bool IsCustomKeyFileValid();
// Scrambles the project and its metadata archive with the key of
// "encryptionKey.txt"; it then opens only with OpenProjectWithKey.
ORV_API bool SignWithCustomKey(const boost::filesystem::path& projectPath);
} // namespace ProjectIO
