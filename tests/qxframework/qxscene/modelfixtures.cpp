/*
 * Runs a Python script that writes the model fixtures, then parses its expectation lines into maps
 * and a list for the tests. A static local holds the result, so later calls return the same object
 * without running the script again. A failed run is kept too, and shows as an empty root.
 */
#include "modelfixtures.h"

#include <sstream>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace OrvTest
{
const ModelFixtures& GetModelFixtures()
{
    static const ModelFixtures s_fixtures = [] {
        ModelFixtures fixtures;
        const std::string root = MakeScratchDir("models");
        const ProcessResult made =
            RunCommand(std::string(ORV_PYTHON) + " " + ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/makebdae.py") + " " +
                       ShellQuote(root));
        if (made.exitCode != 0)
            return fixtures;
        for (const std::string& line : SplitLines(ReadFile(root + "/expected.txt")))
        {
            std::istringstream words(line);
            std::string kind, name;
            words >> kind >> name;
            if (kind == "world")
            {
                float value = 0.0f;
                while (words >> value)
                    fixtures.world[name].push_back(value);
            }
            else if (kind == "children")
            {
                std::string child;
                // A dash stands for an empty name, which >> could not read because it skips
                // blanks.
                while (words >> child)
                    fixtures.children[name].push_back(child == "-" ? std::string() : child);
            }
            else if (kind == "description" || kind == "call")
            {
                std::string shading;
                words >> shading;
                // Channel lines attach to the newest entry, so they must follow their material in
                // the file.
                fixtures.materials.push_back({kind + " " + name, {shading}});
            }
            else if (kind == "channel" && !fixtures.materials.empty())
                fixtures.materials.back().second.push_back(line);
        }
        QX::FileSystem::AddResourcesSearchPath(root);
        fixtures.root = root;
        return fixtures;
    }();
    return s_fixtures;
}
} // namespace OrvTest
