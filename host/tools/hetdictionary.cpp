// orvhet: writes the residue dictionary "het_dictionary" and
// "het_dictionary_header" from a chemical component dictionary in mmCIF form
// (chem_comp_atom, chem_comp_bond).
// Usage: orvhet <components.cif> -o <folder>
// Each residue lists its atoms in file order, each with the atoms it is
// bonded to; a bond stands once, under its first atom. Residue names longer
// than three characters and atom names longer than four cannot be stored and
// are left out.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "foundation/molecules/ciftokenizer.h"
#include "toolfiles.h"

namespace
{
// Parses the component file into a map from padded residue name to atoms and bonds, then flattens
// that map into two byte strings. The tokenizer drives the first half: the constructor registers
// one callback per category, and each callback fills the shared map while the file is parsed. The
// second half walks the finished map in key order, so header entries come out sorted by name and
// their offsets ascend. Both files are written only after the whole map has been flattened without
// an error.
const char* const k_tool = "orvhet";

struct Component
{
    std::vector<std::string> atoms;
    // Padded names, first atom then second. A pair whose first name matches no listed atom is
    // never written.
    std::vector<std::pair<std::string, std::string>> bonds;
};

class ComponentReader : public CifTokenizer
{
public:
    // Keyed by the name padded to three bytes, in byte order.
    std::map<std::string, Component> components;
    // Counts atom and bond rows together; a row with an empty name counts too.
    size_t skipped = 0;

    ComponentReader()
    {
        RegisterCategory("chem_comp_atom", [this] { OnAtoms(); });
        RegisterCategory("chem_comp_bond", [this] { OnBonds(); });
    }

private:
    // Pads with blanks in place, so "CA" at width 4 becomes "CA  ". Text that is refused stays
    // unchanged.
    static bool Padded(std::string& text, size_t width)
    {
        if (text.empty() || text.size() > width)
            return false;
        text.resize(width, ' ');
        return true;
    }

    void OnAtoms()
    {
        std::string comp;
        std::string atom;
        std::vector<ColumnSetter> setters;
        setters.emplace_back(GetColumn("comp_id", true), [&comp](const char* s, const char* e) { comp.assign(s, e); });
        setters.emplace_back(GetColumn("atom_id", true), [&atom](const char* s, const char* e) { atom.assign(s, e); });
        while (ParseRow(setters))
        {
            // Indexing creates the component on first use, so atom and bond rows of a residue may
            // come in either order.
            if (Padded(comp, 3) && Padded(atom, 4))
                components[comp].atoms.push_back(atom);
            else
                ++skipped;
        }
    }

    void OnBonds()
    {
        std::string comp;
        std::string first;
        std::string second;
        std::vector<ColumnSetter> setters;
        setters.emplace_back(GetColumn("comp_id", true), [&comp](const char* s, const char* e) { comp.assign(s, e); });
        setters.emplace_back(GetColumn("atom_id_1", true),
                             [&first](const char* s, const char* e) { first.assign(s, e); });
        setters.emplace_back(GetColumn("atom_id_2", true),
                             [&second](const char* s, const char* e) { second.assign(s, e); });
        while (ParseRow(setters))
        {
            if (Padded(comp, 3) && Padded(first, 4) && Padded(second, 4))
                components[comp].bonds.emplace_back(first, second);
            else
                ++skipped;
        }
    }
};

// Copies the value in the host's byte order. The explicit length keeps zero bytes, which a C
// string append would stop at.
void PutU32(std::string& out, uint32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

int Failed(const std::string& message)
{
    OrvTools::Fail(k_tool, message);
    return 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: orvhet <components.cif> -o <folder>\n");
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0)
        return Usage();
    ComponentReader reader;
    try
    {
        reader.ParseFile(argv[1]);
    }
    catch (const std::exception& error)
    {
        return Failed(std::string(argv[1]) + ": " + error.what());
    }
    if (reader.components.empty())
        return Failed(std::string(argv[1]) + ": no chem_comp_atom rows");

    std::string dictionary;
    std::string header;
    for (const auto& entry : reader.components)
    {
        const Component& component = entry.second;
        // Taken before any atom is appended, so it points at the residue's first record.
        const size_t offset = dictionary.size();
        uint32_t atomCount = 0;
        for (const std::string& atom : component.atoms)
        {
            std::vector<const std::string*> partners;
            for (const auto& bond : component.bonds)
                if (bond.first == atom)
                    partners.push_back(&bond.second);
            // The count is stored in one byte, so 255 is the largest that fits.
            if (partners.size() > 255)
                return Failed("more than 255 bonds on atom " + atom + " of " + entry.first);
            // A record is 4 name bytes, 1 count byte and 4 bytes per partner: two partners give 4
            // + 1 + 8 = 13 bytes.
            dictionary += atom;
            dictionary.push_back(static_cast<char>(partners.size()));
            for (const std::string* partner : partners)
                dictionary += *partner;
            ++atomCount;
        }
        // Checked before the offset is narrowed; the offset never exceeds this size, so the cast
        // below loses nothing.
        if (dictionary.size() > UINT32_MAX)
            return Failed("the dictionary outgrows its 32-bit offsets");
        // Each header entry takes 12 bytes: 3 of name, a zero, 4 of offset and 4 of atom count.
        header += entry.first;
        header.push_back('\0');
        PutU32(header, static_cast<uint32_t>(offset));
        PutU32(header, atomCount);
    }
    const boost::filesystem::path folder = argv[3];
    // The dictionary goes first; if it fails, the header is not attempted.
    if (!OrvTools::WriteFileAtomically(k_tool, folder / "het_dictionary", dictionary) ||
        !OrvTools::WriteFileAtomically(k_tool, folder / "het_dictionary_header", header))
        return 1;
    std::printf("orvhet: %zu residues%s\n", reader.components.size(),
                reader.skipped != 0 ? (", " + std::to_string(reader.skipped) + " rows with names too long left out").c_str()
                                    : "");
    return 0;
}
