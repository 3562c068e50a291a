/*
 * Turns the text of a PDB file into chains, residues and atoms plus a list of bonds. Read loads
 * the whole file, walks it line by line and cuts values out of fixed columns with the small
 * helpers in the unnamed namespace. An atom line is filed twice, under its residue and under its
 * chain. A CONECT line looks atoms up by serial number, so it finds just the atoms that stand
 * above it in the file. The molecule being built lives in an inherited member, and Finished
 * supplies the result at the end.
 */
#include "foundation/molecules/pdbreader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <set>

#include "qxframework/qxassert.h"

namespace
{
// Columns first..last (counted from 1) of the line, cut at its end.
std::pair<const char*, size_t> Field(const std::string& line, size_t first, size_t last)
{
    // A line that stops before the field gives length 0, and one that stops inside it gives the
    // part present: columns 7 to 11 of a 9-character line are offset 6, length 3.
    if (line.size() < first)
        return {line.data() + line.size(), 0};
    return {line.data() + first - 1, std::min(last, line.size()) - (first - 1)};
}

int64_t IntegerField(const std::string& line, size_t first, size_t last)
{
    const auto field = Field(line, first, last);
    return MoleculeReader::ParseInteger(field.first, field.second);
}

// Leading blanks skipped; no number or a value outside the float range is
// malformed.
bool Coordinate(const std::string& line, size_t first, float& value)
{
    const auto field = Field(line, first, first + 7);
    // The line has no terminator after the column, so strtof would run on into the digits of the
    // next coordinate. Nine zeroed bytes hold the 8 columns and a closing null.
    char text[9] = {};
    std::memcpy(text, field.first, field.second);
    errno = 0;
    char* end = nullptr;
    value = std::strtof(text, &end);
    return end != text && errno != ERANGE;
}

// Prefers the element columns 77-78, two letters or one in column 78, and falls back on the first
// two columns of the atom name. A line shorter than 14 characters leaves symbol as the caller set
// it.
void SetSymbol(const std::string& line, char symbol[2])
{
    if (line.size() >= 78 && line[76] != ' ')
    {
        symbol[0] = line[76];
        symbol[1] = line[77];
    }
    else if (line.size() >= 78 && line[77] != ' ')
    {
        symbol[0] = line[77];
        symbol[1] = ' ';
    }
    else if (line.size() >= 14)
    {
        // In the name columns a leading blank marks a one-letter symbol: " CA " gives "C ", while
        // "CA  " gives "CA".
        if (line[12] != ' ')
        {
            symbol[0] = line[12];
            symbol[1] = line[13];
        }
        else
        {
            symbol[0] = line[13];
            symbol[1] = ' ';
        }
    }
}

// Target must have room for last - first + 1 bytes. No terminator is written, and a short line
// leaves the rest of target as it was.
void CopyField(const std::string& line, size_t first, size_t last, char* target)
{
    const auto field = Field(line, first, last);
    std::memcpy(target, field.first, field.second);
}

// Puts the smaller serial first, so that 5-9 and 9-5 are the same key and a bond listed from both
// ends is stored once.
std::pair<int64_t, int64_t> PairKey(int64_t a, int64_t b)
{
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}
} // namespace

Molecule* PDBReader::Read(const std::string& path)
{
    if (IsCancelled())
        return nullptr;
    std::string text;
    {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        // The file is opened at its end, so tellg is its size. A file that can't be opened gets -1
        // and takes the same exit as an empty one, before the previous molecule is dropped.
        const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
        if (size <= 0)
        {
            NotificationMessage("Error parsing \"%s\". File size is 0.", path.c_str());
            return nullptr;
        }
        text.resize(static_cast<size_t>(size));
        file.seekg(0);
        file.read(&text[0], size);
        text.resize(static_cast<size_t>(file.gcount()));
    }
    molecule.reset();
    molecule.reset(new Molecule());
    Molecule& result = *molecule;
    const size_t size = text.size();
    // A file without a line feed is read by carriage returns.
    const char delimiter = text.find('\n') == std::string::npos ? '\r' : '\n';

    // Serial -> (chain, atom) of the first atom a linear search in chain
    // order would find, for the connection records; made at the first one.
    std::unordered_map<int64_t, std::pair<size_t, size_t>> bySerial;
    bool indexed = false;
    const auto index = [&bySerial](int64_t serial, size_t chainIndex, size_t atomIndex) {
        // Atoms can join an earlier chain after the index was made. If serial 7 is known in chain
        // 1 and turns up again in chain 0, the entry moves to chain 0; within one chain the first
        // atom stays.
        const auto placed = bySerial.emplace(serial, std::make_pair(chainIndex, atomIndex));
        if (!placed.second && placed.first->second.first > chainIndex)
            placed.first->second = std::make_pair(chainIndex, atomIndex);
    };
    std::set<std::pair<int64_t, int64_t>> connected;
    // Callers recognise a failed lookup by serial 0, so an atom numbered 0 can't take part in a
    // bond.
    const auto findBySerial = [&](int64_t serial) {
        if (serial == 0)
            return Atom();
        const auto found = bySerial.find(serial);
        if (found == bySerial.end())
            return Atom();
        return result.chains[found->second.first].atoms[found->second.second];
    };

    Chain* chain = nullptr;
    size_t position = 0;
    int lineNumber = 0;
    std::string line;
    while (position < size && !IsCancelled())
    {
        size_t end = text.find(delimiter, position);
        if (end == std::string::npos)
            end = size;
        line.assign(text, position, end - position);
        position = end < size ? end + 1 : size;
        parsingPercentage.store(static_cast<int>(std::lround(static_cast<double>(position) * 100.0 / size)), std::memory_order_relaxed);
        ++lineNumber;

        const bool isAtom = line.size() >= 6 && (line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0);
        if (isAtom)
        {
            Atom atom;
            char symbol[2] = {' ', ' '};
            SetSymbol(line, symbol);
            // Index 25 is column 26, the end of the residue number. A shorter atom line is still
            // filed, with these fields at their defaults.
            if (line.size() > 25)
            {
                atom.element = LookupElementStyle(symbol);
                atom.serial = IntegerField(line, 7, 11);
                CopyField(line, 13, 16, atom.name);
                CopyField(line, 18, 20, atom.residueName);
                atom.chainId[0] = line[21];
                atom.residueSequence = IntegerField(line, 23, 26);
            }
            if (line.size() > 53)
            {
                if (!Coordinate(line, 31, atom.position.x) || !Coordinate(line, 39, atom.position.y) ||
                    !Coordinate(line, 47, atom.position.z))
                {
                    NotificationMessage("Error parsing \"%s\".\n%s record is malformed on line %d.", path.c_str(),
                                        line.compare(0, 4, "ATOM") == 0 ? "ATOM" : "HETATM", lineNumber);
                    return nullptr;
                }
            }
            char* residueName = atom.residueName;
            // Shifts the name to the left edge: "  A" becomes " A " and then "A  ". The second
            // half of the condition ends the loop for a name of three blanks.
            while (residueName[0] == ' ' && (residueName[1] != ' ' || residueName[2] != ' '))
            {
                residueName[0] = residueName[1];
                residueName[1] = residueName[2];
                residueName[2] = ' ';
            }

            if (chain == nullptr || chain->id[0] != atom.chainId[0])
            {
                Chain* found = nullptr;
                for (Chain& candidate : result.chains)
                    if (candidate.id[0] == atom.chainId[0])
                    {
                        found = &candidate;
                        break;
                    }
                if (found == nullptr)
                {
                    // This must come before emplace_back, which may move the chains and leave the
                    // old chain pointer dangling.
                    if (chain != nullptr && !chain->residues.empty())
                        CompleteResidue(chain->residues.back());
                    result.chains.emplace_back();
                    found = &result.chains.back();
                    found->id[0] = atom.chainId[0];
                }
                chain = found;
            }
            Residue* residue = nullptr;
            // Compared with the chain's last residue alone, so a number that returns after a
            // different one opens a new residue.
            if (!chain->residues.empty() && chain->residues.back().sequenceNumber == atom.residueSequence)
            {
                residue = &chain->residues.back();
            }
            else
            {
                if (!chain->residues.empty())
                    CompleteResidue(chain->residues.back());
                std::lock_guard<std::mutex> lock(mutex);
                chain->residues.emplace_back();
                residue = &chain->residues.back();
                residue->sequenceNumber = atom.residueSequence;
                std::memcpy(residue->name, atom.residueName, 3);
            }
            residue->atoms.push_back(atom);
            // The chain's atom count is the place the atom is about to take, so the index entry is
            // made before the push, and before the atom is moved from.
            if (indexed)
                index(atom.serial, static_cast<size_t>(chain - result.chains.data()), chain->atoms.size());
            chain->atoms.push_back(std::move(atom));
        }
        else if (line.size() >= 11 && line.compare(0, 6, "CONECT") == 0)
        {
            if (!indexed)
            {
                for (size_t c = 0; c < result.chains.size(); ++c)
                    for (size_t a = 0; a < result.chains[c].atoms.size(); ++a)
                        index(result.chains[c].atoms[a].serial, c, a);
                indexed = true;
            }
            const Atom a = findBySerial(IntegerField(line, 7, 11));
            if (a.serial == 0)
                continue;
            // Up to four partners, five columns wide, starting at columns 12, 17, 22 and 27. A
            // field the line doesn't fill to its last column ends the loop.
            for (size_t start = 12; start <= 27 && line.size() >= start + 4; start += 5)
            {
                const Atom b = findBySerial(IntegerField(line, start, start + 4));
                if (b.serial != 0 && connected.insert(PairKey(a.serial, b.serial)).second)
                    result.connections.push_back(Bond{a, b});
            }
        }
    }
    // A residue is otherwise completed when a later atom opens another, which nothing does for the
    // last one.
    if (!IsCancelled() && chain != nullptr && !chain->residues.empty())
        CompleteResidue(chain->residues.back());
    return Finished(path);
}
