// The mask settings table import: the input as the table file, imported
// into an experiment of a project made at start-up. Every mask it named is
// then exported and the export imported into a second experiment, which
// must give the same names and colours.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "projectfileio/project/projectio.h"

namespace
{
ProjectIO::Project* g_project = nullptr;

// The ids that have a stored name in the experiment.
std::vector<uint16_t> NamedIds(const std::string& experiment)
{
    std::vector<std::pair<std::string, std::string>> names;
    const std::string prefix = experiment + "::mask::";
    g_project->GetDBAccessor().GetAll(prefix, names);
    std::vector<uint16_t> ids;
    for (const auto& name : names)
    {
        const std::string number = name.first.substr(prefix.size());
        if (!number.empty() && number.size() <= 5 && number.find_first_not_of("0123456789") == std::string::npos &&
            std::strtoul(number.c_str(), nullptr, 10) <= 0xFFFF)
            ids.push_back(static_cast<uint16_t>(std::strtoul(number.c_str(), nullptr, 10)));
    }
    return ids;
}

void FreshExperiment(const std::string& name)
{
    g_project->DeleteExperiment(name);
    g_project->AddExperiment(name);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    g_project = new ProjectIO::Project(ProjectIO::CreateProject(OrvFuzz::FreshFolder("projects"), "fuzz"));
    if (!g_project->GetDBAccessor().IsOpen())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string table = OrvFuzz::WriteFile("masks.csv", data, size);
    FreshExperiment("in");
    FreshExperiment("out");
    if (!g_project->ImportMaskSettingsCSV("in", table))
        std::abort();
    const std::vector<uint16_t> ids = NamedIds("in");
    const std::string exported = OrvFuzz::Scratch() + "/exported.csv";
    if (!g_project->ExportMaskSettingsCSV("in", ids, exported) || !g_project->ImportMaskSettingsCSV("out", exported))
        std::abort();
    if (g_project->GetMaskNamesByIDs("in", ids) != g_project->GetMaskNamesByIDs("out", ids) ||
        g_project->GetMaskIdColorMap("in", ids) != g_project->GetMaskIdColorMap("out", ids))
        std::abort();
    return 0;
}
