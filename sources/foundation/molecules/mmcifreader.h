#pragma once

// Reads PDBx/mmCIF files: atoms from atom_site, explicit bonds from
// struct_conn, residue bonds from the residue dictionary.

#include <utility>
#include <vector>

#include "foundation/molecules/ciftokenizer.h"
#include "foundation/molecules/moleculereader.h"

class MmcifReader : public MoleculeReader, public CifTokenizer
{
public:
    MmcifReader();
    ~MmcifReader() override;

    Molecule* Read(const std::string& path) override;

private:
    void OnAtomSite();
    void OnStructConn();
    void UpdateProgress();
    void ResolveConnections();

    // Partner atoms of each struct_conn row (name, sequence, chain only).
    std::vector<std::pair<Atom, Atom>> pendingConnections;
    uint64_t fileSize = 0;
};

// A decimal number that need not be terminated: '-' anywhere before the
// exponent negates, '+' there ends it, a standard uncertainty "(6)" is
// dropped; no digits give NaN. At most 18 significant digits are taken, the
// rest move into the exponent.
double ParseRealFast(const char* start);
