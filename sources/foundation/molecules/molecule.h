#pragma once

// A molecule read from a PDB or mmCIF file: chains, residues, atoms with
// their element style, and the bonds drawn as sticks; and its stored record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

class InteractiveObject;

// The look of one chemical element.
struct ElementStyle
{
    char symbol[2] = {' ', ' '};
    uint32_t red = 0;
    uint32_t green = 204;
    uint32_t blue = 0;
    float radius = 0.9f;
};

// One atom. Texts are blank-padded fixed fields, never NUL-terminated.
struct Atom
{
    char name[4] = {' ', ' ', ' ', ' '};
    // Left-justified; only the first three characters are stored.
    char residueName[4] = {' ', ' ', ' ', ' '};
    int64_t serial = 0;
    int64_t residueSequence = 0;
    glm::vec3 position{0.0f};
    char chainId[2] = {' ', ' '};
    ElementStyle element;
    // Pick target of the molecule manager; never stored.
    std::shared_ptr<InteractiveObject> interactiveObject;
};

// Both atoms held by value.
struct Bond
{
    Atom first;
    Atom second;
};

struct Residue
{
    char name[3] = {' ', ' ', ' '};
    int64_t sequenceNumber = 0;
    // Bonds within the residue, from the residue dictionary.
    std::vector<Bond> bonds;
    std::vector<Atom> atoms;
};

struct Chain
{
    char id[2] = {' ', ' '};
    // Every atom of the chain in file order (also held by its residue).
    std::vector<Atom> atoms;
    std::vector<Residue> residues;
};

struct Molecule
{
    std::string name;
    std::vector<Chain> chains;
    // Bonds from the file's explicit connection records.
    std::vector<Bond> connections;

    // Display state, never stored.
    Atom highlightAtom;
    Residue highlightResidue;
    bool selected = false;
    bool hovered = false;
    std::string infoText;

    // A copy of the first atom with this serial (chains in order), or the
    // empty atom for 0 or no match.
    Atom FindAtomBySerial(int64_t serial) const;
};

// Whether any chain holds an atom.
inline bool HasAtoms(const Molecule& molecule)
{
    for (const Chain& chain : molecule.chains)
        if (!chain.atoms.empty())
            return true;
    return false;
}

// Size of one stored atom and one stored bond.
constexpr size_t k_atomRecordSize = 63;
constexpr size_t k_bondRecordSize = 2 * k_atomRecordSize + 4;

// One molecule record (name, chains, connections) at the handle's position.
// A failed write throws the serialisation error.
void WriteMolecule(QX::FileHandle handle, const Molecule& molecule);
// Replaces the molecule's name, chains and connections with the record at the
// handle's position. A short, failed or damaged read throws the serialisation
// error before any vector is sized beyond what the rest of the file can hold.
ORV_API void ReadMolecule(QX::FileHandle handle, Molecule& molecule);
