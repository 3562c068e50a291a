/*
 * Stores a molecule as one binary record, reads it back, and looks atoms up by serial.
 * WriteMolecule and ReadMolecule walk the same tree (name, chains with their atoms and residues,
 * connections) through RecordWriter and RecordReader. The record has no field tags and numbers are
 * copied as they lie in memory, so both sides must agree on the order and on each width; a change
 * to one needs the same change in the other.
 */
#include "foundation/molecules/molecule.h"

#include <cstring>

#include "qxframework/qxserialisation/qxserialisation.h"

Atom Molecule::FindAtomBySerial(int64_t serial) const
{
    // 0 is the serial of a default Atom, so a search for it could return an atom that was never
    // given one.
    if (serial == 0)
        return Atom();
    for (const Chain& chain : chains)
        for (const Atom& atom : chain.atoms)
            if (atom.serial == serial)
                return atom;
    return Atom();
}

namespace
{
constexpr uint32_t k_recordVersion = 1;
// Fewest bytes of a stored chain (version, id, two counts) and residue
// (version, name, sequence number, two counts).
constexpr size_t k_chainMinSize = 4 + 2 + 4 + 4;
// 4 + 3 + 8 + 4 + 4 = 23 bytes, a residue with both lists empty. A larger value could refuse a
// valid record.
constexpr size_t k_residueMinSize = 4 + 3 + 8 + 4 + 4;

// Failure numbers of the record's own reads and writes.
constexpr int k_writeNumber = 146;
constexpr int k_readNumber = 263;

// The record is gathered here and handed to the file in large pieces.
class RecordWriter
{
public:
    // Bytes flushes once 1 << 20 bytes are gathered, so the spare 4096 let the piece that crosses
    // the mark, such as a 63-byte atom, fit without a reallocation.
    explicit RecordWriter(QX::FileHandle handle_) : handle(std::move(handle_)) { bytes.reserve(k_flushSize + 4096); }

    void Bytes(const void* data, size_t count)
    {
        bytes.append(static_cast<const char*>(data), count);
        if (bytes.size() >= k_flushSize)
            Flush();
    }
    template <typename T>
    void Value(T value)
    {
        // The width of T is the width in the file, so callers pass fixed-width types.
        Bytes(&value, sizeof value);
    }
    void Count(size_t count)
    {
        // Counts are stored as int32_t; a larger one fails here instead of wrapping to a wrong
        // number.
        if (count > static_cast<size_t>(INT32_MAX))
            QXSerialisation::FailTooLong(count, 78);
        Value(static_cast<int32_t>(count));
    }
    void Flush()
    {
        if (!bytes.empty() && !handle.Write(bytes.data(), bytes.size()))
            QXSerialisation::Fail("Write", k_writeNumber);
        bytes.clear();
    }

    void AtomRecord(const Atom& atom)
    {
        // Fields are copied one by one, since the struct also holds padding and a shared_ptr. They
        // take 41 bytes up to chainId and 22 for the style, 63 in all; the sizes must add up to
        // k_atomRecordSize, as put checks no bound.
        char record[k_atomRecordSize];
        char* p = record;
        const auto put = [&p](const void* data, size_t count) {
            std::memcpy(p, data, count);
            p += count;
        };
        put(&k_recordVersion, 4);
        put(atom.name, 4);
        put(atom.residueName, 3);
        put(&atom.serial, 8);
        put(&atom.residueSequence, 8);
        put(&atom.position.x, 4);
        put(&atom.position.y, 4);
        put(&atom.position.z, 4);
        put(atom.chainId, 2);
        put(&k_recordVersion, 4);
        put(atom.element.symbol, 2);
        put(&atom.element.red, 4);
        put(&atom.element.green, 4);
        put(&atom.element.blue, 4);
        put(&atom.element.radius, 4);
        Bytes(record, sizeof record);
    }
    void BondRecord(const Bond& bond)
    {
        Value(k_recordVersion);
        AtomRecord(bond.first);
        AtomRecord(bond.second);
    }

private:
    static constexpr size_t k_flushSize = 1 << 20;
    QX::FileHandle handle;
    std::string bytes;
};

class RecordReader
{
public:
    explicit RecordReader(const QX::FileHandle& handle) : serialiser(handle, false) {}

    void Bytes(void* data, size_t count)
    {
        if (!serialiser.handle.Read(static_cast<char*>(data), count))
            QXSerialisation::Fail("Read", k_readNumber);
    }
    template <typename T>
    T Value()
    {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }
    // minSize is the fewest bytes one item takes, which limits a damaged count by the rest of the
    // file: with 1300 bytes left, at most 10 bonds of 130.
    size_t Count(size_t minSize) { return serialiser.ReadCount(QXSerialisation::Detail::Basic<int32_t>::readNumber, minSize); }

    void AtomRecord(Atom& atom)
    {
        char record[k_atomRecordSize];
        Bytes(record, sizeof record);
        const char* p = record + 4;
        const auto take = [&p](void* data, size_t count) {
            std::memcpy(data, p, count);
            p += count;
        };
        // Clears what the record does not hold: the fourth residueName character becomes blank and
        // interactiveObject empty.
        atom = Atom();
        take(atom.name, 4);
        take(atom.residueName, 3);
        take(&atom.serial, 8);
        take(&atom.residueSequence, 8);
        take(&atom.position.x, 4);
        take(&atom.position.y, 4);
        take(&atom.position.z, 4);
        take(atom.chainId, 2);
        p += 4;
        take(atom.element.symbol, 2);
        take(&atom.element.red, 4);
        take(&atom.element.green, 4);
        take(&atom.element.blue, 4);
        take(&atom.element.radius, 4);
    }
    void BondRecord(Bond& bond)
    {
        Value<uint32_t>();
        AtomRecord(bond.first);
        AtomRecord(bond.second);
    }
    void Bonds(std::vector<Bond>& bonds)
    {
        bonds.resize(Count(k_bondRecordSize));
        for (Bond& bond : bonds)
            BondRecord(bond);
    }
    void Atoms(std::vector<Atom>& atoms)
    {
        atoms.resize(Count(k_atomRecordSize));
        for (Atom& atom : atoms)
            AtomRecord(atom);
    }

    QXSerialisation::Serialiser serialiser;
};
} // namespace

void WriteMolecule(QX::FileHandle handle, const Molecule& molecule)
{
    RecordWriter out(handle);
    out.Value(k_recordVersion);
    out.Count(molecule.name.size());
    out.Bytes(molecule.name.data(), molecule.name.size());
    out.Count(molecule.chains.size());
    for (const Chain& chain : molecule.chains)
    {
        out.Value(k_recordVersion);
        out.Bytes(chain.id, 2);
        out.Count(chain.atoms.size());
        for (const Atom& atom : chain.atoms)
            out.AtomRecord(atom);
        out.Count(chain.residues.size());
        for (const Residue& residue : chain.residues)
        {
            out.Value(k_recordVersion);
            out.Bytes(residue.name, 3);
            out.Value(residue.sequenceNumber);
            out.Count(residue.bonds.size());
            for (const Bond& bond : residue.bonds)
                out.BondRecord(bond);
            // These atoms are written in full although the chain's list has them too, because both
            // lists hold their own copies.
            out.Count(residue.atoms.size());
            for (const Atom& atom : residue.atoms)
                out.AtomRecord(atom);
        }
    }
    out.Count(molecule.connections.size());
    for (const Bond& bond : molecule.connections)
        out.BondRecord(bond);
    // RecordWriter does not flush on destruction; without this call the last bytes, for a small
    // molecule the whole record, would be lost.
    out.Flush();
}

void ReadMolecule(QX::FileHandle handle, Molecule& molecule)
{
    RecordReader in(handle);
    in.Value<uint32_t>();
    const size_t nameLength = in.Count(1);
    std::string name(nameLength, '\0');
    if (nameLength != 0)
        in.Bytes(&name[0], nameLength);
    std::vector<Chain> chains(in.Count(k_chainMinSize));
    for (Chain& chain : chains)
    {
        in.Value<uint32_t>();
        in.Bytes(chain.id, 2);
        in.Atoms(chain.atoms);
        chain.residues.resize(in.Count(k_residueMinSize));
        for (Residue& residue : chain.residues)
        {
            in.Value<uint32_t>();
            in.Bytes(residue.name, 3);
            residue.sequenceNumber = in.Value<int64_t>();
            in.Bonds(residue.bonds);
            in.Atoms(residue.atoms);
        }
    }
    std::vector<Bond> connections;
    in.Bonds(connections);
    // The caller's molecule is changed only now, after the last read, so an error thrown above
    // leaves it as it was. Display state such as highlightAtom is not reset.
    molecule.name = std::move(name);
    molecule.chains = std::move(chains);
    molecule.connections = std::move(connections);
}
