#pragma once

// Reads the fixed-column PDB text format (ATOM, HETATM and CONECT records).

#include "foundation/molecules/moleculereader.h"

class PDBReader : public MoleculeReader
{
public:
    Molecule* Read(const std::string& path) override;
};
