/*
 * Turns molecules and raw bytes into plain text that tests can compare with the output of a Python
 * script. CanonicalText uses Trimmed for the fixed-width names and FloatHex, which goes through
 * Hex, for coordinates, so floats compare bit for bit and not by rounded decimals. Oracle runs the
 * script through the shell and returns its output even after a failed exit, since the failure is
 * recorded without throwing. A constant initialised at start-up sets the resource search path.
 */
#include "moleculetesting.h"

#include <cstring>
#include <iomanip>
#include <sstream>

#include <gtest/gtest.h>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace MolTest
{
std::string Oracle(const std::vector<std::string>& args)
{
    std::string command = std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/oracle.py");
    for (const std::string& arg : args)
        command += " " + OrvTest::ShellQuote(arg);
    const OrvTest::ProcessResult result = OrvTest::RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.output;
}

std::string Hex(const std::string& bytes)
{
    std::ostringstream out;
    // The step through unsigned char keeps bytes from 0x80 up at two digits: where char is signed,
    // 0xff would otherwise print as ffffffff.
    for (char b : bytes)
        out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(static_cast<unsigned char>(b));
    return out.str();
}

std::string FloatHex(float value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return Hex(std::string(bytes, 4));
}

std::string Trimmed(const char* text, size_t width)
{
    std::string result(text, width);
    // Leading blanks go too. In a field of blanks the search gives npos, and erase(0, npos)
    // empties the string.
    result.erase(0, result.find_first_not_of(' '));
    const size_t last = result.find_last_not_of(' ');
    result.erase(last == std::string::npos ? 0 : last + 1);
    return result;
}

std::string CanonicalText(const Molecule& molecule, bool withBonds)
{
    std::ostringstream out;
    for (const Chain& chain : molecule.chains)
        for (const Atom& atom : chain.atoms)
            out << "atom " << Trimmed(chain.id, 2) << "|" << Trimmed(atom.residueName, 4) << "|"
                << atom.residueSequence << "|" << Trimmed(atom.name, 4) << "|" << atom.serial << "|"
                << FloatHex(atom.position.x) << "|" << FloatHex(atom.position.y) << "|" << FloatHex(atom.position.z)
                << "\n";
    if (withBonds)
        for (const Bond& bond : molecule.connections)
            out << "bond " << bond.first.serial << "-" << bond.second.serial << "\n";
    return out.str();
}

void UseBuiltDictionary()
{
    QX::FileSystem::AddResourcesSearchPath(ORV_HET_FOLDER);
}

namespace
{
const bool g_dictionaryFound = (UseBuiltDictionary(), true);
}

} // namespace MolTest
