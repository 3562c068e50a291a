// Stored molecule records: the input is read as one record. A record that
// reads writes back, reads again to the same molecule, and writes the same
// bytes a second time.
#include <stdexcept>
#include <string>

#include "foundation/molecules/molecule.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
std::string Written(const Molecule& molecule)
{
    QX::MemoryFileAppenable* file = new QX::MemoryFileAppenable();
    QX::FileHandle out(file, "out");
    WriteMolecule(out, molecule);
    return std::string(file->GetPointerConst(), out.GetSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Molecule molecule;
    try
    {
        QX::FileHandle in(new QX::MemoryFileNoCopy(reinterpret_cast<const char*>(data), size), "in");
        ReadMolecule(in, molecule);
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    const std::string first = Written(molecule);
    Molecule again;
    QX::FileHandle in(new QX::MemoryFileNoCopy(first.data(), first.size()), "again");
    ReadMolecule(in, again);
    OrvFuzz::Require(again.name == molecule.name && again.chains.size() == molecule.chains.size() &&
                     again.connections.size() == molecule.connections.size());
    OrvFuzz::Require(Written(again) == first);
    return 0;
}
