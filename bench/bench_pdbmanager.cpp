// A project's molecules for 100,000 and 1,000,000 atoms (residues of ten
// atoms bonded in a row), each next to a baseline measured in the same run:
// - PDBManager::InjectDB of the stored record, next to reading the same
//   record with ReadMolecule alone;
// - PDBManager::Update into a renderer, and the per-frame
//   PDBManager::UpdateSynchronous (still, and with the placement moving every
//   frame, which places every pick target again), next to a bare loop handing
//   the same vertices to a GeometryRenderer.
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <leveldb/options.h>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/molecules/molecule.h"
#include "foundation/molecules/pdbmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "orvbuildsettings.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace
{
using OrvBench::BestSeconds;
constexpr int kResidueAtoms = 10;

// Takes both times in seconds and prints milliseconds. A ratio above 1 means the measured call is
// slower than its baseline.
void Report(const char* what, double ours, const char* baseline, double theirs)
{
    std::printf("%-46s %9.2f ms   %-40s %9.2f ms   ratio %.2f\n", what, ours * 1e3, baseline, theirs * 1e3,
                ours / theirs);
}

// Builds one chain. 100,000 atoms give 10,000 residues of nine bonds each, so 90,000 bonds;
// neighbouring residues are not bonded to each other.
Molecule MakeMolecule(int atoms)
{
    Molecule molecule;
    Chain chain;
    chain.id[0] = 'A';
    // Runs on while atoms are left, so a count that is no multiple of ten ends in a shorter
    // residue: 25 atoms give residues of 10, 10 and 5.
    for (int r = 0; r * kResidueAtoms < atoms; ++r)
    {
        Residue residue;
        residue.name[0] = 'G';
        residue.name[1] = 'L';
        residue.name[2] = 'Y';
        residue.sequenceNumber = r;
        for (int a = 0; a < kResidueAtoms && r * kResidueAtoms + a < atoms; ++a)
        {
            Atom atom;
            atom.serial = r * kResidueAtoms + a + 1;
            atom.residueSequence = r;
            // Residues stand on a 100 x 100 grid, with a new layer every 10,000, and their atoms
            // are 0.1 apart in z. Residue 12345, atom 3 lies at (45, 23, 1.3).
            atom.position = glm::vec3(r % 100, (r / 100) % 100, r / 10000 + a * 0.1f);
            atom.chainId[0] = 'A';
            atom.element.red = 35;
            atom.element.green = 35;
            atom.element.blue = 35;
            atom.element.radius = 0.85f;
            // Checked before this atom is added, so back() is the previous atom and the first atom
            // of a residue gets no bond.
            if (!residue.atoms.empty())
                residue.bonds.push_back(Bond{residue.atoms.back(), atom});
            // Each atom is stored in both its residue and its chain. BareLoop takes the tubes from
            // the residues' bonds and the spheres from the chain's list.
            residue.atoms.push_back(atom);
            chain.atoms.push_back(atom);
        }
        chain.residues.push_back(std::move(residue));
    }
    molecule.chains.push_back(std::move(chain));
    return molecule;
}

// Serialises into a growing memory file and copies the bytes out by their size, as binary data may
// contain zeros.
std::string Record(const Molecule& molecule)
{
    QX::FileHandle bytes(new QX::MemoryFileAppenable(), "record");
    WriteMolecule(bytes, molecule);
    return std::string(bytes.GetPointerConst(), bytes.GetSize());
}

// What Update queues for the molecule, handed to the renderer directly.
void BareLoop(const Molecule& molecule, GeometryRenderer& renderer)
{
    // Each bond is a tube strip of two vertices, closed on its own so that bonds do not join up;
    // the spheres of a chain are closed once. For 100,000 atoms that is 180,000 calls for tubes
    // and 100,000 for spheres.
    for (const Chain& chain : molecule.chains)
    {
        for (const Residue& residue : chain.residues)
            for (const Bond& bond : residue.bonds)
            {
                renderer.AddOpaqueVertex(bond.second.position, 0.1f, glm::ivec3(35));
                renderer.AddOpaqueVertex(bond.first.position, 0.1f, glm::ivec3(35));
                renderer.EndTubeStrip();
            }
        for (const Atom& atom : chain.atoms)
            renderer.AddOpaqueVertex(atom.position, atom.element.radius * 0.3f, glm::ivec3(35));
        renderer.EndSpheres();
    }
}

void Run(const std::string& folder, int atoms)
{
    // The atom count is part of the name, so the two runs in one folder do not share a store.
    const std::string storePath = folder + "/store" + std::to_string(atoms);
    ProjectIO::DBAccessor db;
    // Widens char by char, which is enough for the ASCII path made in main.
    db.SetPath(std::wstring(storePath.begin(), storePath.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    if (!db.Open(options))
        return;
    const Molecule molecule = MakeMolecule(atoms);
    const std::string record = Record(molecule);
    // The two entries belong together through the name M: a placement matrix and the molecule's
    // serialised record.
    db.Put(db.ScopedKey("pdb::M"), glm::mat4(1.0f));
    db.PutRaw(db.ScopedKey("embeddedPDBs::M"), record);
    ConfigManager::SetBoolVariable("enablePDBInteraction", true);

    // Knows only the two sizes main passes; another size needs its own label here.
    const std::string count = atoms == 100000 ? "100,000" : "1,000,000";
    PDBManager manager(nullptr);
    const double inject = BestSeconds([&] { manager.InjectDB(db); });
    const double read = BestSeconds([&] {
        // A new molecule each round, so rounds do not build on each other; destroying it is part
        // of the time. The file reads the record in place, so the record must outlive it.
        Molecule back;
        ReadMolecule(QX::FileHandle(new QX::MemoryFileNoCopy(record.data(), record.size()), "record"), back);
    });
    Report(("InjectDB, " + count + " atoms").c_str(), inject, "ReadMolecule of the record", read);

    GeometryRenderer renderer(0);
    // One untimed call, so that work done only on the first call after InjectDB stays out of the
    // figures below.
    manager.UpdateSynchronous(nullptr, nullptr);
    const double update = BestSeconds([&] {
        // Without clearing, the vertices of all rounds would pile up. The bare loop clears as
        // well, so both sides pay for it.
        renderer.Clear(false);
        manager.Update(&renderer, nullptr);
    });
    // Read now, because the bare loop clears and refills the same renderer.
    const size_t queued = renderer.GetVertices().size();
    const double loop = BestSeconds([&] {
        renderer.Clear(false);
        BareLoop(molecule, renderer);
    });
    // The comparison is fair only if both queue the same number of vertices, so a difference is
    // printed.
    if (renderer.GetVertices().size() != queued)
        std::printf("  (the loop queued %zu vertices, Update %zu)\n", renderer.GetVertices().size(), queued);
    Report(("Update, " + count + " atoms").c_str(), update, "the same vertices queued by hand", loop);

    // Both UpdateSynchronous reports reuse the loop time measured above.
    const double still = BestSeconds([&] { manager.UpdateSynchronous(&renderer, nullptr); }, 20);
    Report(("UpdateSynchronous, " + count + ", still").c_str(), still, "the same vertices queued by hand", loop);
    float scale = 1.0f;
    const double moving = BestSeconds([&] {
        // Grows by 0.1% a round, so each call gets a placement different from the one before and
        // none can pass as still.
        scale *= 1.001f;
        manager.SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(scale)));
        manager.UpdateSynchronous(&renderer, nullptr);
    });
    Report(("UpdateSynchronous, " + count + ", moving").c_str(), moving, "the same vertices queued by hand", loop);
    std::printf("  peak memory %.0f MiB\n", OrvBench::PeakMiB());
}
} // namespace

int main()
{
    char pattern[] = "/tmp/bench_pdbmanager.XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        return 1;
    // The configuration the manager reads and saves lives in the run's folder.
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("ORVANE_PROGRAM_DATA", folder, 1);
    const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
    // Added before LoadConfig, so that the resources are in reach when the configuration is
    // loaded.
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    ConfigManager::LoadConfig();
    Run(folder, 100000);
    Run(folder, 1000000);
    return 0;
}
