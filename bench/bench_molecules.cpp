// Molecule reading: MB/s and atoms/s of the PDB reader and the mmCIF reader
// (fixed-width fast path on and off) over a synthetic 1,000,000-atom
// structure, next to gemmi.read_structure of the same files in the same run;
// and the tokenizer's rate passing over the PDBx dictionary
// (mmcif_pdbx.dic, nothing wanted) next to gemmi.cif.read of it.
//
// Usage: bench_molecules [folder]   (default: $TMPDIR or /tmp)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchsupport.h"
#include "foundation/molecules/mmcifreader.h"
#include "foundation/molecules/pdbreader.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int k_atoms = 1000000;
// If this file can't be opened, only the dictionary part of the run is skipped: FileSize gives 0
// and main returns 0 after the reader table.
const char* const k_dictionary = "/usr/share/libcifpp/mmcif_pdbx.dic";
const char* const k_residues[] = {"ALA", "GLY", "SER", "LEU", "LYS"};
// Runs in step with k_elements: both are indexed by i % 5, so an entry added to one needs its
// partner in the other. The names carry their blanks because the PDB line prints them as a fixed
// four-column field; the mmCIF row drops the leading one.
const char* const k_names[] = {" N  ", " CA ", " C  ", " O  ", " CB "};
const char* const k_elements[] = {"N", "C", "C", "O", "C"};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns 0 for a file that can't be opened, which main takes to mean that the dictionary is
// absent.
size_t FileSize(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return static_cast<size_t>(size);
}

// Writes the same atoms three times. The two mmCIF files have identical headers, columns and rows
// apart from the _audit_conform lines, which only bench-pdbx.cif gets, so a difference in reading
// time comes from those lines and not from the data. A file that can't be opened ends the program.
void WriteFiles(const std::string& folder)
{
    FILE* pdb = std::fopen((folder + "/bench.pdb").c_str(), "wb");
    FILE* pdbx = std::fopen((folder + "/bench-pdbx.cif").c_str(), "wb");
    FILE* tokens = std::fopen((folder + "/bench-tokens.cif").c_str(), "wb");
    if (pdb == nullptr || pdbx == nullptr || tokens == nullptr)
    {
        std::fprintf(stderr, "cannot write in %s\n", folder.c_str());
        std::exit(1);
    }
    const char* head = "data_BENCH\n#\n";
    const char* conform = "_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.3\n#\n";
    const char* table = "loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
                        "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.auth_seq_id\n"
                        "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
                        "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
    std::fputs(head, pdbx);
    std::fputs(conform, pdbx);
    std::fputs(table, pdbx);
    std::fputs(head, tokens);
    std::fputs(table, tokens);
    // The seed is fixed and the unsigned arithmetic wraps, so each run writes the same
    // coordinates.
    uint32_t random = 12345;
    for (int i = 0; i < k_atoms; ++i)
    {
        const int kind = i % 5;
        const int residue = i / 5;
        // Residue numbers run from 1 to 9999 to fit the four-column field, and then the next chain
        // starts: residue 9998 is A 9999 and residue 9999 is B 1. The 200,000 residues reach chain
        // U, so the wrap after Z isn't met at this atom count.
        const char chain = static_cast<char>('A' + (residue / 9999) % 26);
        const int sequence = residue % 9999 + 1;
        float xyz[3];
        for (float& v : xyz)
        {
            random = random * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly, and dividing by 2^24 gives a fraction that is
            // scaled to the range -999 to 999. The longest result, such as -999.000, just fills
            // the eight columns that a PDB coordinate has.
            v = static_cast<float>(random >> 8) / 16777216.0f * 1998.0f - 999.0f;
        }
        const char* name = k_residues[residue % 5];
        // PDB serials have five columns, so they wrap: atom index 99998 gets 99999 and index 99999
        // gets 1 again. The mmCIF rows use i + 1 unwrapped, which needs at most seven digits.
        std::fprintf(pdb, "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00 20.00           %2s\n", i % 99999 + 1,
                     k_names[kind], name, chain, sequence, xyz[0], xyz[1], xyz[2], k_elements[kind]);
        char row[160];
        // Every field is padded to a fixed width, so all rows are 76 bytes long with each column
        // at the same offset. The order of the fields must match the 14 names in the table header
        // above.
        std::snprintf(row, sizeof row, "ATOM   %-7d %-1s %-4s %-3s %-1c %-4d %9.3f %9.3f %9.3f 1.00 %-3s %c 1\n", i + 1,
                      k_elements[kind], k_names[kind] + (k_names[kind][0] == ' ' ? 1 : 0), name, chain, sequence,
                      xyz[0], xyz[1], xyz[2], name, chain);
        std::fputs(row, pdbx);
        std::fputs(row, tokens);
    }
    std::fputs("END\n", pdb);
    std::fputs("#\n", pdbx);
    std::fputs("#\n", tokens);
    // Closing flushes the buffered tail; main measures and reads these files as soon as this
    // function returns.
    std::fclose(pdb);
    std::fclose(pdbx);
    std::fclose(tokens);
}

// gemmi's time for one call on the file, timed inside python.
double Gemmi(const std::string& call, const std::string& path)
{
    // The clock runs around the call alone, so starting python and importing gemmi don't count.
    // The call is pasted into the script, while the path arrives as its argument.
    const std::string command = "/usr/bin/python3 -c 'import gemmi, sys, time\nt = time.perf_counter()\nx = " + call +
                                "(sys.argv[1])\nprint(time.perf_counter() - t)' '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1.0;
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose stands first in the condition so that the child is waited for even when it printed
    // nothing. A failed exit or a missing line gives -1, which Row prints as failed.
    return pclose(pipe) == 0 && got ? std::atof(line) : -1.0;
}

size_t CountAtoms(const Molecule* molecule)
{
    size_t atoms = 0;
    if (molecule != nullptr)
        for (const Chain& chain : molecule->chains)
            atoms += chain.atoms.size();
    return atoms;
}

// Zero or negative seconds mark a failed measurement and a negative peak leaves that column out.
// The gemmi rows pass -1 for the peak because the work happens in another process.
void Row(const char* what, size_t bytes, size_t atoms, double seconds, double peakMiB)
{
    if (seconds <= 0.0)
    {
        std::printf("%-36s %10s\n", what, "failed");
        return;
    }
    std::printf("%-36s %10.1f %14.0f %9.3f", what, bytes / 1048576.0 / seconds, atoms / seconds, seconds);
    if (peakMiB >= 0.0)
        std::printf(" %10.0f", peakMiB);
    std::printf("\n");
}

// Reader must be default-constructible and have a Read(path) whose result converts to a Molecule
// pointer. The peak is reset before the reader is built, so its construction counts towards memory
// but not towards time. The clock stops before the atoms are counted, and a null molecule becomes
// a failed row.
template <typename Reader>
void Ours(const char* what, const std::string& path)
{
    OrvBench::ResetPeakRSS();
    Reader reader;
    const Clock::time_point start = Clock::now();
    const Molecule* molecule = reader.Read(path);
    const double seconds = Seconds(start);
    Row(what, FileSize(path), CountAtoms(molecule), molecule != nullptr ? seconds : -1.0, OrvBench::PeakMiB());
}

class SkipAll : public CifTokenizer
{
public:
    // The one registered category has an empty handler and save frames are ignored below, so the
    // measured time is that of the tokenizer's own pass.
    SkipAll() { RegisterCategory("never_present", [] {}); }

protected:
    void OnSaveFrame(const std::string&) override {}
};
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    LoggingFunc = nullptr;
    QX::FileSystem::AddResourcesSearchPath(ORV_HET_FOLDER);
    WriteFiles(folder);
    const std::string pdb = folder + "/bench.pdb";
    const std::string pdbx = folder + "/bench-pdbx.cif";
    const std::string tokens = folder + "/bench-tokens.cif";

    std::printf("%-36s %10s %14s %9s %10s\n", "reading 1,000,000 atoms", "MB/s", "atoms/s", "seconds", "peak MiB");
    Ours<PDBReader>("PDBReader, PDB", pdb);
    // The atom count for gemmi is assumed, not counted from its result, so its atoms/s holds for a
    // complete read.
    Row("gemmi.read_structure, PDB", FileSize(pdb), k_atoms, Gemmi("gemmi.read_structure", pdb), -1.0);
    Ours<MmcifReader>("MmcifReader, fixed width", pdbx);
    Ours<MmcifReader>("MmcifReader, tokens", tokens);
    Row("gemmi.read_structure, mmCIF", FileSize(pdbx), k_atoms, Gemmi("gemmi.read_structure", pdbx), -1.0);

    std::printf("\n%-36s %10s %14s %9s\n", "passing over mmcif_pdbx.dic", "MB/s", "", "seconds");
    const size_t size = FileSize(k_dictionary);
    if (size == 0)
    {
        std::printf("%s is missing (libcifpp-data)\n", k_dictionary);
        return 0;
    }
    SkipAll skipper;
    const Clock::time_point start = Clock::now();
    skipper.ParseFile(k_dictionary);
    const double seconds = Seconds(start);
    std::printf("%-36s %10.1f %14s %9.3f\n", "CifTokenizer, nothing wanted", size / 1048576.0 / seconds, "", seconds);
    const double gemmi = Gemmi("gemmi.cif.read", k_dictionary);
    // A failed gemmi run shows a rate of 0.0 beside -1.000 seconds; the test avoids a negative
    // rate.
    std::printf("%-36s %10.1f %14s %9.3f\n", "gemmi.cif.read", gemmi > 0 ? size / 1048576.0 / gemmi : 0.0, "", gemmi);
    return 0;
}
