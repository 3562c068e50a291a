/*
 * Looks up residues in a binary dictionary, turns its name lists into bonds, and keeps the table
 * of element colours and radii. Constructing a reader fills its style table and loads two
 * process-wide buffers: a sorted index and the entries it points into. CompleteResidue finds a
 * residue's index row through FindResidueInfo, then walks the entries from that row's offset.
 * Finished decides whether the molecule that was built is handed out.
 */
#include "foundation/molecules/moleculereader.h"

#include <cstring>

#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
// The dictionary buffers, for the life of the process.
std::once_flag g_dictionaryOnce;
std::string g_dictionary;
std::string g_header;

// A missing or unreadable resource gives an empty string, which the lookups treat as a dictionary
// without entries.
std::string ReadResource(const char* name)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(name, QX::IFile::FILE_READ, QX::Location::Resources);
    std::string bytes;
    if (file.Valid() && !file.ReadAll(bytes))
        bytes.clear();
    return bytes;
}

uint32_t ReadU32(const char* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Packs the three bytes without sign extension, first byte lowest, so that different names give
// different keys: "ALA" becomes 0x414C41.
uint32_t ResidueKey(const char name[3])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 16;
}

// A name padded in front, such as " CA ", is compared from its second character with the entry's
// first three; failing that, all four bytes must agree.
bool NameMatches(const char atom[4], const char* entry)
{
    if (atom[0] == ' ' && std::memcmp(atom + 1, entry, 3) == 0)
        return true;
    return std::memcmp(atom, entry, 4) == 0;
}

const Atom* FindAtom(const Residue& residue, const char* name)
{
    for (const Atom& atom : residue.atoms)
        if (NameMatches(atom.name, name))
            return &atom;
    return nullptr;
}

struct StyleRow
{
    char symbol[3];
    uint32_t red, green, blue;
    float radius;
};
// Symbols are padded to two characters because StyleSlot uses both. Rows need distinct slots, as a
// later row would overwrite an earlier one.
const StyleRow k_styles[] = {
    {"C ", 35, 35, 35, 0.85f},    {"CA", 61, 255, 0, 0.9f},    {"CO", 240, 144, 160, 0.9f},
    {"CU", 200, 128, 51, 0.9f},   {"FE", 224, 102, 51, 0.9f},  {"H ", 255, 255, 255, 0.6f},
    {"K ", 143, 64, 212, 0.9f},   {"MG", 138, 255, 0, 0.9f},   {"MN", 156, 122, 199, 0.9f},
    {"N ", 135, 200, 255, 0.775f}, {"NA", 171, 92, 242, 0.9f}, {"O ", 255, 13, 13, 0.76f},
    {"P ", 254, 128, 0, 0.9f},    {"S ", 255, 255, 48, 0.9f},  {"V ", 166, 166, 171, 0.9f},
    {"ZN", 125, 128, 176, 0.9f},
};
} // namespace

MoleculeReader::MoleculeReader()
{
    BuildElementStyleTable();
    LoadDictionary();
}

MoleculeReader::~MoleculeReader() = default;

void MoleculeReader::LoadDictionary()
{
    std::call_once(g_dictionaryOnce, [] {
        g_dictionary = ReadResource("het_dictionary");
        g_header = ReadResource("het_dictionary_header");
    });
}

// "C " gives 32 % 27 * 27 + 67 % 27 = 148; the largest result is 26 * 27 + 26 = 728, the last
// slot.
int MoleculeReader::StyleSlot(const char symbol[2])
{
    // Unsigned codes keep symbols above 127 inside the table.
    return static_cast<unsigned char>(symbol[1]) % 27 * 27 + static_cast<unsigned char>(symbol[0]) % 27;
}

void MoleculeReader::BuildElementStyleTable()
{
    for (const StyleRow& row : k_styles)
    {
        const int slot = StyleSlot(row.symbol);
        ElementStyle& style = styles[slot];
        std::memcpy(style.symbol, row.symbol, 2);
        style.red = row.red;
        style.green = row.green;
        style.blue = row.blue;
        style.radius = row.radius;
        styleUsed[slot] = true;
    }
}

ElementStyle MoleculeReader::LookupElementStyle(const char symbol[2]) const
{
    const int slot = StyleSlot(symbol);
    return styleUsed[slot] ? styles[slot] : ElementStyle();
}

// Binary search over the index, whose 12-byte rows must be sorted by the unsigned bytes of the
// name. Only hits are cached, a cancelled search counts as a miss, and a miss leaves info alone.
bool MoleculeReader::FindResidueInfo(const char name[3], ResidueInfo& info)
{
    const uint32_t key = ResidueKey(name);
    const auto cached = residueCache.find(key);
    if (cached != residueCache.end())
    {
        info = cached->second;
        return true;
    }
    int64_t low = 0;
    // Signed bounds let an empty index start with high at -1, so that the loop does not run.
    int64_t high = static_cast<int64_t>(g_header.size() / k_headerEntrySize) - 1;
    while (low <= high && !IsCancelled())
    {
        const int64_t mid = low + (high - low) / 2;
        const char* entry = g_header.data() + mid * k_headerEntrySize;
        int order = 0;
        for (int i = 0; i < 3 && order == 0; ++i)
        {
            const unsigned char a = static_cast<unsigned char>(name[i]);
            const unsigned char b = static_cast<unsigned char>(entry[i]);
            order = a < b ? -1 : a > b ? 1 : 0;
            if (a == 0 || b == 0)
                break;
        }
        if (order == 0)
        {
            std::memcpy(info.name, entry, 3);
            // A row holds the name in bytes 0 to 2, the offset at 4 and the atom count at 8.
            info.offset = ReadU32(entry + 4);
            info.atomCount = ReadU32(entry + 8);
            residueCache.emplace(key, info);
            return true;
        }
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return false;
}

// Bonds are appended without a look at those already present, so a second call on the same residue
// adds them again.
void MoleculeReader::CompleteResidue(Residue& residue)
{
    ResidueInfo info;
    if (!FindResidueInfo(residue.name, info))
    {
        Print(PRINT_INFO, "Residue information for \"%.3s\" not found in HET Dictionary\n", residue.name);
        return;
    }
    // Every entry is checked against the buffer: a damaged or foreign
    // dictionary ends the walk instead of reading outside it.
    size_t position = info.offset;
    const size_t size = g_dictionary.size();
    const char* bytes = g_dictionary.data();
    for (uint32_t i = 0; i < info.atomCount && !IsCancelled(); ++i)
    {
        // Testing position first keeps the subtraction from wrapping. The 5 bytes are the atom's
        // name and its partner count.
        if (position > size || size - position < 5)
            return;
        const char* entry = bytes + position;
        const size_t bonded = static_cast<unsigned char>(entry[4]);
        if ((size - position - 5) / 4 < bonded)
            return;
        // The step comes before the atom is looked up, so an atom absent from the residue does not
        // stall the walk. Two partners make an entry of 5 + 4 * 2 = 13 bytes.
        position += 5 + 4 * bonded;
        const Atom* atom = FindAtom(residue, entry);
        if (atom == nullptr)
            continue;
        const Atom first = *atom;
        for (size_t b = 0; b < bonded; ++b)
        {
            const Atom* partner = FindAtom(residue, entry + 5 + 4 * b);
            if (partner != nullptr)
                residue.bonds.push_back(Bond{first, *partner});
        }
    }
}

// Reads from the right up to a blank or a minus sign: " -12" gives 2, then 12, then -12. A blank
// last character or an empty field gives 0.
int64_t MoleculeReader::ParseInteger(const char* field, size_t length)
{
    int64_t sum = 0;
    int64_t scale = 1;
    for (size_t i = length; i-- > 0;)
    {
        const char c = field[i];
        if (c == ' ')
            break;
        if (c == '-')
            return -sum;
        // Unsigned arithmetic: long fields of any bytes wrap instead of
        // overflowing.
        sum = static_cast<int64_t>(static_cast<uint64_t>(sum) +
                                   static_cast<uint64_t>(static_cast<int64_t>(c - '0')) * static_cast<uint64_t>(scale));
        scale = static_cast<int64_t>(static_cast<uint64_t>(scale) * 10u);
    }
    return sum;
}

Molecule* MoleculeReader::Finished(const std::string& path)
{
    // Cancellation ends silently; only a molecule without atoms notifies the user.
    if (IsCancelled() || !molecule)
        return nullptr;
    if (!HasAtoms(*molecule))
    {
        NotificationMessage("Error parsing \"%s\".\nThe file holds no atoms.", path.c_str());
        return nullptr;
    }
    return molecule.get();
}
