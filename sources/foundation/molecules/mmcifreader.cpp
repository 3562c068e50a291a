/*
 * Turns the atom and connection tables of an mmCIF file into a Molecule. Read starts the parse,
 * and the tokenizer calls back once per registered table; each callback binds columns to lambdas
 * that fill a local row, then pulls rows until the table ends or the read is cancelled. Atom rows
 * build chains and residues in input order. Connection rows only name their partners and wait in a
 * shared pending list, which is matched against the stored atoms after the atom rows have been
 * read. Exceptions from the parse become a notification and a null result.
 */
#include "foundation/molecules/mmcifreader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "qxframework/qxassert.h"

namespace
{
// Signed 32-bit, wrapping rather than overflowing; no digits give 0.
int64_t ParseCifInteger(const char* p)
{
    bool negative = false;
    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    // Unsigned arithmetic makes overflow well defined: "4294967297" comes out as 1. The loop stops
    // at the first non-digit because values carry no NUL, so "?" gives 0.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    const int32_t result = static_cast<int32_t>(negative ? 0u - value : value);
    return result;
}

// Longer values are cut to the width; shorter ones leave the remaining bytes as they were, so the
// field must already hold blanks for "CA" to become "CA" plus two blanks.
void CopyFirst(char* field, size_t width, const char* start, const char* end)
{
    const size_t count = std::min(width, static_cast<size_t>(end - start));
    std::memcpy(field, start, count);
}

void ClearRowAtom(Atom& atom)
{
    std::memset(atom.name, ' ', 4);
    std::memset(atom.residueName, ' ', 4);
    std::memset(atom.chainId, ' ', 2);
    atom.serial = 0;
    atom.residueSequence = 0;
    atom.position = glm::vec3(0.0f);
}

// These powers are exact in a double, so scaling by one of them adds a single rounding.
const double k_powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
} // namespace

// Collects the digits as one integer and tracks the decimal point as a power of ten: "-1.5e3"
// gives mantissa 15 and exponent -1 + 3 = 2, hence -1500. Parsing ends at the first character that
// cannot belong to a number, so no terminator is needed.
double ParseRealFast(const char* p)
{
    int64_t mantissa = 0;
    int digits = 0;
    int exponent = 0;
    bool negative = false;
    bool fraction = false;
    bool sawDigit = false;
    for (;; ++p)
    {
        const char c = *p;
        if (c >= '0' && c <= '9')
        {
            sawDigit = true;
            if (digits < 18)
            {
                mantissa = mantissa * 10 + (c - '0');
                // Leading zeros do not use up the 18 digits, but zeros after the point still lower
                // the exponent: "0.005" is 5 with exponent -3.
                if (mantissa != 0)
                    ++digits;
                if (fraction)
                    --exponent;
            }
            else if (!fraction)
            {
                // The int64 mantissa holds 18 digits; later integer digits
                // only scale.
                ++exponent;
            }
        }
        else if (c == '-')
            negative = true;
        else if (c == '.')
            fraction = true;
        else if (c == 'e' || c == 'E')
        {
            ++p;
            bool negativeExponent = false;
            int32_t value = 0;
            for (;; ++p)
            {
                const char e = *p;
                if (e >= '0' && e <= '9')
                {
                    // The cap keeps a long exponent from overflowing the int; the value stays
                    // below one million.
                    if (value < 100000)
                        value = value * 10 + (e - '0');
                }
                else if (e == '-')
                    negativeExponent = true;
                else if (e != '+')
                    break;
            }
            exponent += negativeExponent ? -value : value;
            break;
        }
        else
            break;
    }
    // Tells "." and "?", which have no digits, from a real zero.
    if (!sawDigit)
        return std::numeric_limits<double>::quiet_NaN();
    double result = static_cast<double>(mantissa);
    if (exponent >= 0 && exponent <= 9)
        result *= k_powers[exponent];
    else if (exponent < 0 && exponent >= -9)
        // Division by an exact power rounds once, where a multiplication by
        // 0.1 would round twice.
        result /= k_powers[-exponent];
    else if (exponent > 0)
        result *= std::pow(10.0, exponent);
    else if (exponent >= -300)
        result /= std::pow(10.0, -exponent);
    else
        result = result / 1e300 / std::pow(10.0, -exponent - 300);
    // The power is split in two for very small numbers, since a single one such as 10^310 would
    // exceed the double range and turn the quotient into 0.
    return negative ? -result : result;
}

MmcifReader::MmcifReader()
{
    RegisterPdbxCategories();
    RegisterCategory("atom_site", [this] { OnAtomSite(); });
    RegisterCategory("struct_conn", [this] { OnStructConn(); });
}

MmcifReader::~MmcifReader() = default;

Molecule* MmcifReader::Read(const std::string& path)
{
    // The previous molecule is let go before the new one is built, so this reader does not hold
    // both at once.
    molecule.reset();
    molecule.reset(new Molecule());
    {
        // Opened at its end, so tellg gives the size; the enclosing block closes the file again
        // before the parse opens it.
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        // A file that cannot be opened keeps the percentage at 0; the parse
        // reports it.
        fileSize = file ? static_cast<uint64_t>(file.tellg()) : std::numeric_limits<uint64_t>::max();
    }
    try
    {
        ParseFile(path);
    }
    catch (const std::exception& error)
    {
        NotificationMessage("Error parsing \"%s\".\n%s.", path.c_str(), error.what());
        return nullptr;
    }
    return Finished(path);
}

void MmcifReader::UpdateProgress()
{
    const uint64_t offset = GetOffset();
    // The comparison also guards the division: an offset below fileSize means fileSize is not 0.
    // At byte 1000 of 3000 the stored value is 33.
    if (offset < fileSize)
        parsingPercentage.store(static_cast<int>(std::lround(static_cast<double>(offset) * 100.0 / fileSize)), std::memory_order_relaxed);
}

void MmcifReader::OnAtomSite()
{
    // One row is reused for the whole table. The setters hold references to it, so it must outlive
    // them and each row has to be copied out before the next ParseRow.
    Atom row;
    std::vector<ColumnSetter> setters;
    setters.emplace_back(GetColumn("id", true), [&row](const char* s) { row.serial = ParseCifInteger(s); });
    setters.emplace_back(GetColumn("type_symbol", true), [this, &row](const char* s) {
        // A one-letter symbol is followed by a blank, a line end or the NUL
        // of a single item: all of them stand for the blank of the table.
        char symbol[2] = {' ', ' '};
        if (*s != '\0')
        {
            symbol[0] = s[0];
            if (s[1] != '\0' && s[1] != '\t' && s[1] != '\n' && s[1] != '\r')
                symbol[1] = s[1];
        }
        row.element = LookupElementStyle(symbol);
    });
    setters.emplace_back(GetColumn("label_atom_id", true),
                         [&row](const char* s, const char* e) { CopyFirst(row.name, 4, s, e); });
    setters.emplace_back(GetColumn("auth_comp_id", true),
                         [&row](const char* s, const char* e) { CopyFirst(row.residueName, 4, s, e); });
    setters.emplace_back(GetColumn("auth_seq_id", true),
                         [&row](const char* s) { row.residueSequence = ParseCifInteger(s); });
    setters.emplace_back(GetColumn("label_asym_id", true),
                         [&row](const char* s, const char* e) { CopyFirst(row.chainId, 2, s, e); });
    setters.emplace_back(GetColumn("Cartn_x", true),
                         [&row](const char* s) { row.position.x = static_cast<float>(ParseRealFast(s)); });
    setters.emplace_back(GetColumn("Cartn_y", true),
                         [&row](const char* s) { row.position.y = static_cast<float>(ParseRealFast(s)); });
    setters.emplace_back(GetColumn("Cartn_z", true),
                         [&row](const char* s) { row.position.z = static_cast<float>(ParseRealFast(s)); });

    Molecule& result = *molecule;
    // An index rather than a pointer, because adding a chain can move the vector's elements.
    // SIZE_MAX means no chain yet.
    size_t chainIndex = SIZE_MAX;
    while (!IsCancelled() && ParseRow(setters))
    {
        // Consecutive rows of one chain skip the search. A chain id that comes back later rejoins
        // its earlier chain: rows A, B, A give two chains.
        if (chainIndex == SIZE_MAX || std::memcmp(result.chains[chainIndex].id, row.chainId, 2) != 0)
        {
            size_t found = SIZE_MAX;
            for (size_t i = 0; i < result.chains.size(); ++i)
                if (std::memcmp(result.chains[i].id, row.chainId, 2) == 0)
                {
                    found = i;
                    break;
                }
            if (found == SIZE_MAX)
            {
                if (chainIndex != SIZE_MAX && !result.chains[chainIndex].residues.empty())
                    CompleteResidue(result.chains[chainIndex].residues.back());
                result.chains.emplace_back();
                std::memcpy(result.chains.back().id, row.chainId, 2);
                found = result.chains.size() - 1;
            }
            chainIndex = found;
        }
        // Taken only after a possible emplace_back, which could leave an earlier reference
        // dangling.
        Chain& chain = result.chains[chainIndex];
        // A residue ends where the sequence number changes, and it takes its name from its first
        // row. Rows numbered 10, 10, 11 give two residues.
        if (chain.residues.empty() || chain.residues.back().sequenceNumber != row.residueSequence)
        {
            if (!chain.residues.empty())
                CompleteResidue(chain.residues.back());
            chain.residues.emplace_back();
            chain.residues.back().sequenceNumber = row.residueSequence;
            std::memcpy(chain.residues.back().name, row.residueName, 3);
        }
        // The residue and the chain each get their own copy, so a later change to one does not
        // show in the other. ResolveConnections searches the chain's copies.
        chain.residues.back().atoms.push_back(row);
        chain.atoms.push_back(row);
        // Without the reset, short values would keep bytes of the row before: "N" after "CG2"
        // would read "NG2".
        ClearRowAtom(row);
        UpdateProgress();
    }
    // Matches the connections collected so far, now that the atoms are in their chains.
    ResolveConnections();
    // The last residue has no following row to close it.
    if (!IsCancelled() && chainIndex != SIZE_MAX && !result.chains[chainIndex].residues.empty())
        CompleteResidue(result.chains[chainIndex].residues.back());
}

// Indexes all atoms once, so that each partner costs a hash lookup instead of a scan through the
// molecule.
void MmcifReader::ResolveConnections()
{
    if (pendingConnections.empty())
        return;
    Molecule& result = *molecule;
    // (chain, sequence, name) -> the first such atom of the first chain with
    // that id, as a search in chain order finds it.
    struct Key
    {
        char chain[2];
        int64_t sequence;
        char name[4];
        // Compared member by member, since the padding between the members is never set and would
        // make equal keys differ.
        bool operator==(const Key& other) const
        {
            return std::memcmp(chain, other.chain, 2) == 0 && sequence == other.sequence &&
                   std::memcmp(name, other.name, 4) == 0;
        }
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const
        {
            uint64_t h = static_cast<uint64_t>(key.sequence) * 0x9E3779B97F4A7C15ull;
            for (char c : key.chain)
                h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
            for (char c : key.name)
                h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
            return static_cast<size_t>(h);
        }
    };
    std::unordered_map<Key, const Atom*, KeyHash> atoms;
    for (const Chain& chain : result.chains)
        for (const Atom& atom : chain.atoms)
        {
            Key key;
            std::memcpy(key.chain, chain.id, 2);
            key.sequence = atom.residueSequence;
            std::memcpy(key.name, atom.name, 4);
            // emplace leaves an existing entry alone, so the first of several atoms with the same
            // key wins. The pointers stay valid because no chain changes while the map is in use.
            atoms.emplace(key, &atom);
        }
    const auto find = [&atoms](const Atom& partner) {
        Key key;
        std::memcpy(key.chain, partner.chainId, 2);
        key.sequence = partner.residueSequence;
        std::memcpy(key.name, partner.name, 4);
        const auto found = atoms.find(key);
        return found == atoms.end() ? Atom() : *found->second;
    };
    for (const auto& pair : pendingConnections)
    {
        Atom first = find(pair.first);
        Atom second = find(pair.second);
        // An unmatched partner comes back as a default Atom, which this test expects to have
        // serial 0. Both ends must be found, and the bond stores copies of the atoms.
        if (first.serial != 0 && second.serial != 0)
            result.connections.push_back(Bond{std::move(first), std::move(second)});
    }
}

// Uses Atom merely to carry a chain, sequence number and name. The columns are the same label and
// auth mix as in OnAtomSite; the keys match only while both use the same ones.
void MmcifReader::OnStructConn()
{
    Atom first;
    Atom second;
    std::vector<ColumnSetter> setters;
    setters.emplace_back(GetColumn("ptnr1_label_atom_id", true),
                         [&first](const char* s, const char* e) { CopyFirst(first.name, 4, s, e); });
    setters.emplace_back(GetColumn("ptnr1_auth_seq_id", true),
                         [&first](const char* s) { first.residueSequence = ParseCifInteger(s); });
    setters.emplace_back(GetColumn("ptnr1_label_asym_id", true),
                         [&first](const char* s, const char* e) { CopyFirst(first.chainId, 2, s, e); });
    setters.emplace_back(GetColumn("ptnr2_label_atom_id", true),
                         [&second](const char* s, const char* e) { CopyFirst(second.name, 4, s, e); });
    setters.emplace_back(GetColumn("ptnr2_auth_seq_id", true),
                         [&second](const char* s) { second.residueSequence = ParseCifInteger(s); });
    setters.emplace_back(GetColumn("ptnr2_label_asym_id", true),
                         [&second](const char* s, const char* e) { CopyFirst(second.chainId, 2, s, e); });
    while (!IsCancelled() && ParseRow(setters))
    {
        // Copies both partners before they are cleared for the next row.
        pendingConnections.emplace_back(first, second);
        UpdateProgress();
        ClearRowAtom(first);
        ClearRowAtom(second);
    }
}
