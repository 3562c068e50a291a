#pragma once

// The base of the molecule file readers: the molecule being built, the
// element styles, the residue dictionary ("het_dictionary" and
// "het_dictionary_header", loaded once per process), the parsing percentage
// and the cancel flag.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/molecules/molecule.h"

class MoleculeReader
{
public:
    // One residue of the dictionary header.
    struct ResidueInfo
    {
        char name[3];
        uint32_t offset = 0;
        uint32_t atomCount = 0;
    };

    static constexpr size_t k_headerEntrySize = 12;
    static constexpr int k_styleSlots = 27 * 27;

    MoleculeReader();
    virtual ~MoleculeReader();
    MoleculeReader(const MoleculeReader&) = delete;
    MoleculeReader& operator=(const MoleculeReader&) = delete;

    // Parses the file; the molecule is owned by the reader until its next
    // Read. Null on failure or cancellation.
    virtual Molecule* Read(const std::string& path) = 0;

    // Any thread, while Read runs; a cancelled reader stays cancelled.
    void Cancel() { cancelled.exchange(true); }
    bool IsCancelled() const { return cancelled.load(); }
    // 0..100, written by Read, read from any thread.
    int GetParsingPercentage() const { return parsingPercentage.load(std::memory_order_relaxed); }
    Molecule* GetMolecule() const { return molecule.get(); }

    // The style of a two-character symbol, or the default style.
    ElementStyle LookupElementStyle(const char symbol[2]) const;
    // The slot of a symbol in the style table.
    static int StyleSlot(const char symbol[2]);
    // The dictionary entry of a residue, or false.
    bool FindResidueInfo(const char name[3], ResidueInfo& info);
    // Adds the residue's dictionary bonds to its bonds.
    void CompleteResidue(Residue& residue);
    // The fixed-column integer of a PDB field.
    static int64_t ParseInteger(const char* field, size_t length);

    // Loads the dictionary files (once per process; later calls do nothing).
    static void LoadDictionary();

protected:
    // The molecule read from path, or nullptr (with a notification) when the
    // read was cancelled or the file holds no atoms: a file of another kind
    // (a bond dictionary, a header alone) is no molecule to show.
    Molecule* Finished(const std::string& path);
    void BuildElementStyleTable();

    std::unique_ptr<Molecule> molecule;
    std::unordered_map<uint32_t, ResidueInfo> residueCache;
    ElementStyle styles[k_styleSlots];
    bool styleUsed[k_styleSlots] = {};
    std::atomic<int> parsingPercentage{0};
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
};
