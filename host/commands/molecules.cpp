// `orvane molecules`: molecules shown beside the volume.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/molecules/moleculardownloader.h"
#include "foundation/molecules/pdbmanager.h"
#include "platform/dialogs/dialogs.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxfilesystem/memoryfile.h"

#include "commands.h"

namespace OrvaneHost
{
// --- molecules ---------------------------------------------------------------------------

// Loads a molecule file, or downloads one by its identifier, into its cache
// file; the molecule's name (the cache file's stem) on success, else empty
// with why.
std::string CacheMolecule(const std::string& file, const std::string& id, std::string& why)
{
    if (!id.empty() && !MolecularDownloader::IsValidIdentifier(id))
    {
        why = "\"" + id + "\" is not a Protein Data Bank identifier (a digit and three letters or digits, or "
              "pdb_ and eight)";
        return std::string();
    }
    LoadSettings();
    MolecularDownloader downloader;
    auto keeper = std::make_shared<NoticeKeeper>();
    bool done = false;
    ForgetEngineError();
    {
        EngineLog quiet("/dev/null");
        const std::shared_ptr<Platform::IDialogProvider> previous = Platform::GetDialogProvider();
        Platform::SetDialogProvider(keeper);
        done = id.empty() ? downloader.LoadPDB(file) : downloader.DownloadPDB(id);
        Platform::SetDialogProvider(previous);
    }
    if (!done)
    {
        std::string notice = keeper->notice;
        std::replace(notice.begin(), notice.end(), '\n', ' ');
        why = (id.empty() ? file + " could not be read as a molecule" : id + " could not be downloaded") +
              (notice.empty() ? EngineReason() : ": " + notice);
        return std::string();
    }
    const std::string cache = MolecularDownloader::CacheFileName(id.empty() ? stdfs::path(file).stem().string() : id);
    return cache.substr(0, cache.size() - 4);
}

int MoleculeAdd(const std::string& path, std::string experiment, const std::string& file, const std::string& id)
{
    if (const int refused = CheckProjectPath(path))
        return refused;
    if (id.empty())
    {
        const std::string extension = stdfs::path(file).extension().string();
        if (extension != ".pdb" && extension != ".ent" && extension != ".brk" && extension != ".cif")
            return Fail("%s is not a .pdb, .ent, .brk or .cif file", file.c_str());
        std::error_code ec;
        if (!stdfs::is_regular_file(file, ec))
            return Fail("%s does not exist", file.c_str());
    }
    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    const bool sealed = project.IsSigned();
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const auto restore = [&]() {
        if (db.HasDirectory(current))
            project.SetExperiment(current);
        project.Close();
    };
    if (sealed)
    {
        restore();
        return Fail("%s is signed: molecules cannot be added to a signed project", path.c_str());
    }
    std::string why;
    const std::string name = CacheMolecule(file, id, why);
    if (name.empty())
    {
        restore();
        return Fail("%s", why.c_str());
    }

    // Placement and record go in as one write: a kill leaves both or neither.
    bool stored = false;
    {
        EngineLog quiet("/dev/null");
        stored = project.AddPDB(experiment, name, glm::mat4(1.0f));
    }
    if (!stored)
    {
        restore();
        return Fail("%s could not be stored in %s%s", name.c_str(), path.c_str(), EngineReason().c_str());
    }
    restore();
    Say("added %s to experiment %s\n", name.c_str(), experiment.c_str());
    return 0;
}

// One line of the listing: what the experiment's record of the molecule
// holds, for a user to check against the file. False with why when the
// record does not read.
bool DescribeMolecule(const ProjectIO::DBAccessor& db, const std::string& experiment, const std::string& name,
                      std::string& line)
{
    std::string bytes;
    if (!db.GetRaw(experiment + "::embeddedPDBs::" + name, &bytes) || bytes.empty())
    {
        line = name + ": no record in the project";
        return true;
    }
    Molecule molecule;
    try
    {
        ReadMolecule(QX::FileHandle(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), name), molecule);
    }
    catch (const std::exception& error)
    {
        line = error.what();
        return false;
    }
    size_t residues = 0;
    size_t atoms = 0;
    size_t bonds = molecule.connections.size();
    for (const Chain& chain : molecule.chains)
    {
        residues += chain.residues.size();
        atoms += chain.atoms.size();
        for (const Residue& residue : chain.residues)
            bonds += residue.bonds.size();
    }
    line = name + ": " + Counted(molecule.chains.size(), "chain", "chains") + ", " +
           Counted(residues, "residue", "residues") + ", " + Counted(atoms, "atom", "atoms") + ", " +
           Counted(bonds, "bond", "bonds");
    return true;
}

// What the command line of molecules gave.
struct MoleculesArguments
{
    std::vector<std::string> words;
    std::string experiment;
    std::string id;
};

const std::vector<std::string> kMoleculesVerbs = {"add", "list", "remove"};

int Molecules(const MoleculesArguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    std::string experiment = arguments.experiment;
    const std::string& id = arguments.id;
    const std::string verb = words.size() > 1 ? words[1] : std::string();
    const bool adding = verb == "add" && ((words.size() == 3 && id.empty()) || (words.size() == 2 && !id.empty()));
    const bool listing = verb == "list" && words.size() == 2 && id.empty();
    const bool removing = verb == "remove" && words.size() == 3 && id.empty();
    if (!IsVerb(kMoleculesVerbs, verb) || (!adding && !listing && !removing))
        return UsageError("molecules", "molecules needs a project and add FILE, add --id ID, list or remove NAME");
    const std::string& path = words[0];
    if (adding)
        return MoleculeAdd(path, experiment, words.size() == 3 ? words[2] : std::string(), id);

    if (const int refused = CheckProjectPath(path))
        return refused;
    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::vector<std::string> names = StoredMoleculeNames(db, experiment);
    int status = 0;
    if (removing)
    {
        // Names are stored as the files spell them (PDB codes in capitals);
        // a name given in other letters finds its one molecule.
        std::string name = words[2];
        std::vector<std::string> alike;
        const auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        };
        for (const std::string& stored : names)
            if (lower(stored) == lower(name))
                alike.push_back(stored);
        if (std::find(names.begin(), names.end(), name) == names.end() && alike.size() == 1)
            name = alike.front();
        if (std::find(names.begin(), names.end(), name) == names.end() && alike.size() > 1)
        {
            std::string listed;
            for (const std::string& stored : alike)
                listed += (listed.empty() ? "" : ", ") + stored;
            Fail("%s names several molecules of %s in experiment %s (%s): give one as it is spelt", name.c_str(),
                 path.c_str(), experiment.c_str(), listed.c_str());
            status = 1;
        }
        else if (std::find(names.begin(), names.end(), name) == names.end())
        {
            Fail("%s has no molecule %s in experiment %s", path.c_str(), name.c_str(), experiment.c_str());
            status = 1;
        }
        else if (project.IsSigned())
        {
            Fail("%s is signed: molecules cannot be removed from a signed project", path.c_str());
            status = 1;
        }
        else if (!db.Delete("pdb::" + name) || !db.Delete("embeddedPDBs::" + name))
        {
            Fail("%s could not be removed from %s", name.c_str(), path.c_str());
            status = 1;
        }
        else
            Say("removed %s\n", name.c_str());
    }
    else
        for (const std::string& name : names)
        {
            std::string line;
            if (DescribeMolecule(db, experiment, name, line))
                Say("%s\n", line.c_str());
            else
            {
                // Kept in order with the lines before it.
                std::fflush(g_out);
                Fail("the record of %s in %s does not read: %s", name.c_str(), path.c_str(), line.c_str());
                status = 1;
            }
        }
    if (db.HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    return status;
}
Command AddMolecules(CLI::App& app)
{
    auto arguments = std::make_shared<MoleculesArguments>();
    CLI::App* command = app.add_subcommand("molecules", "put molecules beside the volume, list them, take them out");
    command->add_option("WORDS", arguments->words,
                        "the project, then add FILE.pdb|FILE.cif, add --id ID, list or remove NAME")
        ->required();
    AddExperiment(command, arguments->experiment);
    command->add_option("--id", arguments->id,
                        "add: download the structure with this identifier from the Protein Data Bank (setting "
                        "pdbDownloadUrl)")
        ->type_name("ID");
    command->footer(
        "molecules PROJECT.orv add FILE.pdb|FILE.cif|--id ID\n"
        "    put a molecule into an experiment, shown beside the volume: a PDB (.pdb,\n"
        "    .ent, .brk) or mmCIF (.cif) file, or a structure downloaded by its\n"
        "    identifier. Its name is the file's stem or the identifier in capitals; the\n"
        "    parsed molecule is kept as NAME.bin in the program data folder and stored in\n"
        "    the project. A failure changes nothing.\n"
        "molecules PROJECT.orv list\n"
        "    list an experiment's molecules, one a line as NAME: C chains, R residues,\n"
        "    A atoms, B bonds, counted in the project's record of it: the atoms of all\n"
        "    models, and as bonds the file's connections and the residue dictionary's\n"
        "    bonds within residues. A record that does not read fails in a line of its\n"
        "    own (exit status 1); the others are still listed.\n"
        "molecules PROJECT.orv remove NAME\n"
        "    take a molecule out.");
    return {command, [arguments] { return Molecules(*arguments); }, kMoleculesVerbs, 1};
}
} // namespace OrvaneHost
