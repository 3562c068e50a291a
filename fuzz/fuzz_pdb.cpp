// PDB text files: the input is read by the PDB reader (with the residue
// dictionary of the source tree's build, when one is found). A molecule that
// reads must store and read back with the same shape.
#include <string>

#include "foundation/molecules/pdbreader.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = OrvFuzz::WriteFile("input.pdb", data, size);
    PDBReader reader;
    Molecule* molecule = reader.Read(path);
    if (molecule == nullptr)
        return 0;
    size_t atoms = 0;
    for (const Chain& chain : molecule->chains)
    {
        size_t inResidues = 0;
        for (const Residue& residue : chain.residues)
            inResidues += residue.atoms.size();
        OrvFuzz::Require(inResidues == chain.atoms.size());
        atoms += chain.atoms.size();
    }
    QX::MemoryFileAppenable* file = new QX::MemoryFileAppenable();
    QX::FileHandle out(file, "out");
    WriteMolecule(out, *molecule);
    out.Seek(0);
    Molecule back;
    ReadMolecule(out, back);
    OrvFuzz::Require(back.chains.size() == molecule->chains.size() &&
                     back.connections.size() == molecule->connections.size());
    (void)atoms;
    return 0;
}
