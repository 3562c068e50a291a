#pragma once

// What the molecule tests share: the oracle script, the canonical text of a
// molecule that the oracle prints the same way, the dictionary of the build,
// and notifications captured instead of shown.

#include <memory>
#include <string>
#include <vector>

#include "foundation/molecules/molecule.h"

namespace MolTest
{
// Runs oracle.py with a command and its arguments; its standard output (a
// test failure when it fails).
std::string Oracle(const std::vector<std::string>& args);
// "atom chain|residue|sequence|name|serial|x|y|z" per atom of every chain in
// order, chain id and names without blanks, floats as their bytes in hex;
// then "bond a-b" per connection by serials when withBonds.
std::string CanonicalText(const Molecule& molecule, bool withBonds);
// The little-endian bytes of a float, in hex.
std::string FloatHex(float value);
// Bytes in hex, two digits each, nothing between.
std::string Hex(const std::string& bytes);
// Fixed-width text as a string without trailing blanks.
std::string Trimmed(const char* text, size_t width);
// Points the resource search at the dictionary written by the build (done
// once at start-up, before any reader loads it).
void UseBuiltDictionary();

} // namespace MolTest
