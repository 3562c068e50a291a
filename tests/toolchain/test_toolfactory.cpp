// The tool factory and its parameter reader over fixture files in a loose
// resource folder, checked by python (int(text, 0), sorted, ctypes' strtod
// and strtol, numpy), a missing file, and resources/Toolchain.xml as
// xml.etree and xmllint read it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "../common/testsupport.h"
#include "logging/profilerlog.h"
#include "tooltestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/defaulttoolmenuaction.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolfactory/toolparameterreader.h"

using ToolTest::Words;

namespace
{
// The one loose resource folder of the fixtures, searched first, holding
// that Toolchain.xml (none for empty text).
void UseToolchainText(const std::string& text)
{
    // The lambda runs on the first call alone, so a process makes one scratch folder and registers
    // one search path however many tests call this. Later calls change just the file inside it,
    // which is why each test has to set its text before it loads a factory.
    static const std::string s_folder = [] {
        const std::string folder = OrvTest::MakeScratchDir("resources");
        QX::FileSystem::AddResourcesSearchPath(folder);
        return folder;
    }();
    // The old file goes first in either case, so no text of an earlier test is left over. The
    // result is ignored because on the first call there is nothing to remove.
    std::remove((s_folder + "/Toolchain.xml").c_str());
    if (!text.empty())
        OrvTest::WriteFile(s_folder + "/Toolchain.xml", text);
}

// Name and order go into the attributes unescaped, so callers must pass text without quotes,
// ampersands or angle brackets. Order is a string rather than a number so that tests can hand in
// hexadecimal or malformed texts. The components argument is raw XML placed after the description.
std::string ToolElement(const std::string& name, const std::string& order, const std::string& components = "")
{
    return "<tool name=\"" + name + "\" icon=\"ToolIcons/" + name + ".pvr\" displayName=\"" + name +
           "\" voiceCmd=\"\" order=\"" + order + "\"><description text=\"d\"/>" + components + "</tool>\n";
}

// Each text becomes the order attribute of its own tool, named by a letter and its index, so a
// result is found again by looking up that name. A for accepted texts is checked against python, L
// for lenient ones against the values beside them.
TEST(ToolFactory, OrderAttributesAsPythonReadsThem)
{
    // Texts python's int(text, 0) accepts, clamped to 32 bits, and texts the
    // reader takes as far as they go.
    const std::vector<std::string> accepted = {"0x10", "0X1f", "7", "-42", "+3", "0", "99999999999", "-99999999999",
                                               "0x7fffffff", "2147483648"};
    // The expected values stand here by hand because int(text, 0) raises ValueError on texts such
    // as "abc" or "12abc", which would end the script before it printed anything.
    const std::vector<std::pair<std::string, int>> lenient = {{"abc", 0}, {"", 0}, {"12abc", 12}, {" 5", 5}};
    std::string xml = "<tools>\n";
    for (size_t i = 0; i < accepted.size(); ++i)
        xml += ToolElement("A" + std::to_string(i), accepted[i]);
    for (size_t i = 0; i < lenient.size(); ++i)
        xml += ToolElement("L" + std::to_string(i), lenient[i].first);
    xml += "</tools>\n";
    UseToolchainText(xml);
    ToolFactory factory(nullptr);
    factory.LoadTools(std::weak_ptr<Toolchain>());

    // Both ends of the range are clamped: 99999999999 and 2147483648 must both come out as
    // 2147483647, and -99999999999 as -2147483648. Prefixed texts are hexadecimal here, so 0x10 is
    // 16.
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        "import sys\nprint(' '.join(str(max(-2**31, min(2**31 - 1, int(t, 0)))) for t in sys.argv[1:]))\n", accepted);
    ASSERT_EQ(python.exitCode, 0);
    const std::vector<std::string> expected = Words(python.output);
    // The loop below indexes both lists with the same i, so a differing count has to stop the test
    // here.
    ASSERT_EQ(expected.size(), accepted.size());
    for (size_t i = 0; i < accepted.size(); ++i)
    {
        std::shared_ptr<Tool> tool = factory.FindPrimaryTool("A" + std::to_string(i));
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(std::to_string(tool->GetOrder()), expected[i]) << accepted[i];
        // A name has a primary and a secondary tool, and both must carry the order read from the
        // one element.
        EXPECT_EQ(factory.FindSecondaryTool("A" + std::to_string(i))->GetOrder(), tool->GetOrder());
    }
    for (size_t i = 0; i < lenient.size(); ++i)
        EXPECT_EQ(factory.FindPrimaryTool("L" + std::to_string(i))->GetOrder(), lenient[i].second)
            << lenient[i].first;
}

TEST(ToolFactory, ToolListIsPythonsSortByOrderThenNameWithoutSelector)
{
    // Four tools tie on order 2, one of them written 0x2, so the name decides among them, and
    // capitals sort before small letters. The expected list is gamma:-1 eta:0 Alpha:2 Beta:2
    // alpha:2 zeta:2 delta:10. Comparing the orders as text would put 10 before 2.
    const std::vector<std::pair<std::string, std::string>> tools = {
        {"zeta", "2"}, {"ToolSelector", "0"}, {"alpha", "2"}, {"Beta", "0x2"}, {"gamma", "-1"},
        {"delta", "10"}, {"Alpha", "2"}, {"eta", "0"}};
    std::string xml = "<tools>\n";
    for (const auto& tool : tools)
        xml += ToolElement(tool.first, tool.second,
                           "<component class=\"DefaultToolDevices\" inputmode=\"always\" priority=\"0\"/>");
    xml += "</tools>\n";
    UseToolchainText(xml);
    ToolFactory factory(nullptr);
    factory.LoadTools(std::weak_ptr<Toolchain>());

    // Names and orders alternate in one flat argument list; the script takes them apart again with
    // the slices [1::2] and [2::2]. Its tuples hold the order first, so sorting compares that
    // before the name.
    std::vector<std::string> args;
    for (const auto& tool : tools)
    {
        args.push_back(tool.first);
        args.push_back(tool.second);
    }
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"PY(
import sys
pairs = list(zip(sys.argv[1::2], sys.argv[2::2]))
rows = sorted((int(order, 0), name) for name, order in pairs if name != "ToolSelector")
print(" ".join("%s:%d" % (name, order) for order, name in rows))
)PY",
                                                             args);
    ASSERT_EQ(python.exitCode, 0);
    std::string ours;
    for (const ToolListEntry& entry : factory.GetToolList())
        ours += (ours.empty() ? "" : " ") + entry.name + ":" + std::to_string(entry.order);
    // Python's print ends its line with a newline, which the joined text lacks.
    EXPECT_EQ(ours + "\n", python.output);
    // The selector is still a tool of its own.
    EXPECT_NE(factory.FindPrimaryTool("ToolSelector"), nullptr);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(factory.FindPrimaryTool("toolselector"), nullptr);
}

TEST(ToolFactory, ParametersAsCStrtodAndNumpyReadThem)
{
    // A row's index is its parameter's name, p0, p1 and so on, and also its line in both outputs.
    // The rows cover trailing junk (-1.5e-3xyz gives -0.0015), no number at all (abc gives 0),
    // float overflow (1e40 gives infinity), too few words (the rest are 0) and too many (the fifth
    // of a vec4 is dropped). An int is read in base 10 here, so 0x10 gives 0, unlike the order
    // attribute, where it gives 16.
    const struct
    {
        const char* type;
        const char* value;
    } rows[] = {
        {"float", "0.1"},
        {"float", "-1.5e-3xyz"},
        {"float", "abc"},
        {"float", "  3.4028235e38"},
        {"float", "1e40"},
        {"int", "0x10"},
        {"int", "-17"},
        {"int", "99999999999"},
        {"int", "-99999999999"},
        {"int", "12.9"},
        {"vec2", "0.25"},
        {"vec3", "1 2.5 -3e-2"},
        {"vec3", "1\t\n2"},
        {"vec4", "0.1 0.2 0.3 0.4 0.5"},
        {"quat", "0.7071 0 0.7071 0"},
        {"quat", "1 2"},
        {"mat3", "1 2 3 4 5 6 7 8 9"},
        {"mat4", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
        {"mat4", "0.5 -1 2e1"},
    };
    std::string xml = "<component class=\"X\">\n";
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        xml += "<parameter name=\"p" + std::to_string(i) + "\" type=\"" + rows[i].type + "\" value=\"" +
               rows[i].value + "\"/>\n";
    // A parameter of an unknown type is not kept at all. This name and the next must not begin
    // with p, because the script skips the others by that letter and the two outputs have to stay
    // line for line equal.
    xml += "<parameter name=\"odd\" type=\"double\" value=\"1\"/>\n";
    // Of two parameters with one name the later wins, so the value is 2.
    xml += "<parameter name=\"twice\" type=\"int\" value=\"1\"/><parameter name=\"twice\" type=\"int\" value=\"2\"/>\n";
    xml += "</component>\n";
    const std::string folder = OrvTest::MakeScratchDir("parameters");
    OrvTest::WriteFile(folder + "/component.xml", xml);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((folder + "/component.xml").c_str()));
    const ToolParameterReader reader(document.child("component"));
    EXPECT_FALSE(reader.Has("odd"));
    EXPECT_EQ(reader.Get("twice").GetInt(), 2);
    // A missing name still yields a usable parameter whose getters give zero. For a matrix that
    // means all zeros, not the identity.
    EXPECT_EQ(reader.Get("missing").GetInt(), 0);
    EXPECT_EQ(reader.Get("missing").GetMat4(), glm::mat4(0.0f));

    // Ours: the numbers each type's getter gives, as a matrix reads
    // row by row (m[column][row]).
    std::vector<std::string> args = {folder + "/component.xml"};
    std::ostringstream ours;
    // Nine significant digits are enough to bring any float back exactly, so no difference is
    // hidden or added by printing.
    ours.precision(9);
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
    {
        const ToolParameter& p = reader.Get("p" + std::to_string(i));
        const std::string type = rows[i].type;
        // An int goes straight to the stream and leaves this vector empty, because a float cannot
        // hold 2147483647 exactly. The quaternion is listed w first, matching the order of the
        // words in the file: "1 2" means w = 1, x = 2. The file gives matrices column by column,
        // so mat3 "1 2 3 4 5 6 7 8 9" prints as 1 4 7 2 5 8 3 6 9.
        std::vector<float> values;
        if (type == "int")
            ours << p.GetInt();
        else if (type == "float")
            values = {p.GetFloat()};
        else if (type == "vec2")
            values = {p.GetVec2().x, p.GetVec2().y};
        else if (type == "vec3")
            values = {p.GetVec3().x, p.GetVec3().y, p.GetVec3().z};
        else if (type == "vec4")
            values = {p.GetVec4().x, p.GetVec4().y, p.GetVec4().z, p.GetVec4().w};
        else if (type == "quat")
            values = {p.GetQuat().w, p.GetQuat().x, p.GetQuat().y, p.GetQuat().z};
        else if (type == "mat3")
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    values.push_back(p.GetMat3()[c][r]);
        else if (type == "mat4")
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    values.push_back(p.GetMat4()[c][r]);
        for (size_t k = 0; k < values.size(); ++k)
            ours << (k ? " " : "") << values[k];
        ours << "\n";
    }
    // The script declares the C return types because ctypes otherwise takes results as int, which
    // would spoil the doubles and cut off 99999999999 before the clamp. Words beyond the type's
    // size are dropped, missing ones become 0, and the transpose turns the given columns into the
    // printed rows. Loading libc.so.6 ties this test to Linux with glibc.
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"PY(
import ctypes, sys, xml.etree.ElementTree as ET
import numpy as np
libc = ctypes.CDLL("libc.so.6")
libc.strtod.restype = ctypes.c_double
libc.strtod.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
libc.strtol.restype = ctypes.c_long
libc.strtol.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int]
sizes = {"float": 1, "vec2": 2, "vec3": 3, "vec4": 4, "quat": 4, "mat3": 9, "mat4": 16}
out = []
for p in ET.parse(sys.argv[1]).getroot().iter("parameter"):
    kind, value = p.get("type"), p.get("value")
    if not p.get("name").startswith("p"):
        continue
    if kind == "int":
        out.append(str(max(-2**31, min(2**31 - 1, libc.strtol(value.encode(), None, 10)))))
        continue
    words = value.split()
    numbers = [np.float32(libc.strtod(w.encode(), None)) for w in words[:sizes[kind]]]
    numbers += [np.float32(0)] * (sizes[kind] - len(numbers))
    if kind.startswith("mat"):
        n = int(kind[3])
        numbers = list(np.array(numbers, np.float32).reshape(n, n).T.ravel())  # columns given, rows printed
    out.append(" ".join("%.9g" % x for x in numbers))
print("\n".join(out))
)PY",
                                                             args);
    ASSERT_EQ(python.exitCode, 0);
    // %.9g and the stream's precision 9 print a float the same way, but
    // compare the numbers, not the spelling.
    const std::vector<std::string> ourLines = OrvTest::SplitLines(ours.str());
    const std::vector<std::string> theirLines = OrvTest::SplitLines(python.output);
    ASSERT_EQ(ourLines.size(), theirLines.size());
    for (size_t i = 0; i < ourLines.size(); ++i)
    {
        const std::vector<std::string> a = Words(ourLines[i]);
        const std::vector<std::string> b = Words(theirLines[i]);
        ASSERT_EQ(a.size(), b.size()) << rows[i].type << " " << rows[i].value;
        // Exact equality is intended. It holds for the overflowing row too, since std::stod reads
        // "inf" and infinity equals itself.
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_EQ(std::stod(a[k]), std::stod(b[k])) << rows[i].type << " '" << rows[i].value << "' #" << k;
    }
}

TEST(ToolFactory, MissingFileIsLoggedAndEveryLookupIsEmpty)
{
    // This clears away the file of an earlier test. The test also relies on no other search path
    // holding a Toolchain.xml at this point.
    UseToolchainText("");
    // The log is shared by the whole process, so it is emptied to keep messages of earlier loads
    // out of the search below.
    ProfilerClearLog();
    ToolFactory factory(nullptr);
    factory.Load(std::weak_ptr<Toolchain>());
    const std::string log = ProfilerLog::GetInstance().GetText();
    // The expected text stops at "line:" so that the logging statement can move within its source
    // file without breaking the test.
    const std::string expected = "I: Reading tools list: Toolchain.xml\nE: Missing file: Toolchain.xml\n"
                                 "File:sources/toolchain/toolfactory/toolfactory\nline:";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_TRUE(factory.GetToolList().empty());
    for (const char* name : {"ToolSelector", "transformTool", ""})
    {
        EXPECT_EQ(factory.FindPrimaryTool(name), nullptr);
        EXPECT_EQ(factory.FindSecondaryTool(name), nullptr);
        EXPECT_EQ(factory.GetPrimaryTool(name), nullptr);
        EXPECT_EQ(factory.GetDisplayTool(name, true), nullptr);
        EXPECT_EQ(factory.GetDisplayTool(name, false), nullptr);
    }
}

TEST(ToolFactory, UnknownClassesAreLeftOutAndModesAndPrioritiesRead)
{
    // Three of the five components survive. NoSuchComponent is unknown, and so is
    // defaultToolMenuAction with its small d, because class names are matched by case.
    UseToolchainText(R"(<tools><tool name="t" order="1">
  <component class="DefaultToolDevices"/>
  <component class="defaultToolMenuAction" inputmode="queue" priority="100"/>
  <component class="DefaultToolMenuAction" inputmode="queue" priority="0x20"/>
  <component class="LinePointerComponent" inputmode="Queue" priority="7"/>
  <component class="NoSuchComponent" inputmode="queue" priority="9"/>
</tool></tools>)");
    ToolFactory factory(nullptr);
    factory.LoadTools(std::weak_ptr<Toolchain>());
    std::shared_ptr<Tool> tool = factory.FindPrimaryTool("t");
    ASSERT_NE(tool, nullptr);
    const std::vector<std::shared_ptr<ToolComponent>>& ordered = tool->GetOrderedComponents();
    // The indexing below needs these three, so a wrong count ends the test.
    ASSERT_EQ(ordered.size(), 3u);
    // A missing "inputmode" and "Queue" both mean "always".
    EXPECT_NE(tool->GetComponent<DefaultToolDevices>(), nullptr);
    EXPECT_EQ(tool->GetComponent<DefaultToolDevices>()->GetInputMode(), TOOL_INPUT_ALWAYS);
    // The queued component comes last although its priority 32 is above the 7 of
    // LinePointerComponent: components with input mode "always" stand before the queued ones
    // whatever their priority.
    EXPECT_EQ(ordered.back().get(), tool->GetComponent<DefaultToolMenuAction>());
    EXPECT_EQ(ordered.back()->GetInputMode(), TOOL_INPUT_QUEUE);
    // Priorities take a hexadecimal prefix as orders do, so 0x20 is 32.
    EXPECT_EQ(ordered.back()->GetPriority(), 32);
    EXPECT_EQ(ordered[0]->GetInputMode(), TOOL_INPUT_ALWAYS);
    EXPECT_EQ(ordered[1]->GetInputMode(), TOOL_INPUT_ALWAYS);
    EXPECT_EQ(tool->GetComponent<DefaultToolScene>(), nullptr);
    // The two lookups give separate objects, each with its own primary flag.
    EXPECT_NE(tool, factory.FindSecondaryTool("t"));
    EXPECT_TRUE(tool->IsPrimary());
    EXPECT_FALSE(factory.FindSecondaryTool("t")->IsPrimary());
}

// The registry's class names, or only its scenes', comma-separated.
std::string Join(bool scenesOnly)
{
    // The script splits the result at commas again, so a class name must not contain one.
    std::string text;
    for (const ToolTest::ClassRow& row : ToolTest::kClasses)
        if (!scenesOnly || row.kind == ToolTest::SCENE)
            text += (text.empty() ? "" : ",") + std::string(row.name);
    return text;
}

TEST(ToolchainFile, EveryToolIsWholeAsXmlEtreeAndXmllintRead)
{
    const std::string file = std::string(ORV_RESOURCES_SOURCE) + "/Toolchain.xml";
    std::string tools;
    for (const char* name : ToolTest::kExpectedTools)
        tools += (tools.empty() ? "" : ",") + std::string(name);
    // Exit code 0 means the file is well-formed; --noout keeps xmllint from printing the whole
    // tree.
    EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(file)).exitCode, 0);

    // The classes the registry knows, the scene classes among them, the
    // tools other parts of the engine look up by name, and the build's
    // converted icons and models that the tools name.
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"PY(
import os, sys, xml.etree.ElementTree as ET
known = set(sys.argv[2].split(","))
scenes = set(sys.argv[3].split(","))
expected = set(sys.argv[4].split(","))
generated = sys.argv[5]
problems = []
tools = ET.parse(sys.argv[1]).getroot().findall("tool")
names = [t.get("name") for t in tools]
if len(names) != len(set(names)): problems.append("a name twice")
for name in sorted(expected - set(names)): problems.append("missing tool " + name)
for tool in tools:
    name = tool.get("name")
    classes = [c.get("class") for c in tool.findall("component")]
    for c in classes:
        if c not in known: problems.append("%s: unknown class %s" % (name, c))
    if "DefaultToolDevices" not in classes: problems.append(name + ": no DefaultToolDevices")
    found = [c for c in tool.findall("component") if c.get("class") in scenes]
    if len(found) != 1: problems.append("%s: %d scenes" % (name, len(found)))
    elif found[0].find("handlePrimary") is None: problems.append(name + ": scene without handlePrimary")
    else:
        keys = {p.get("name") for p in found[0].find("handlePrimary").findall("parameter")}
        for key in ("viveModel", "oculusModelLeft", "oculusModelRight", "windowsModelLeft", "windowsModelRight",
                    "reverbModelLeft", "reverbModelRight"):
            if key not in keys: problems.append("%s: no %s" % (name, key))
    icon = tool.get("icon", "")
    if not os.path.isfile(os.path.join(generated, "Textures", icon)): problems.append("%s: no icon %s" % (name, icon))
    for p in tool.iter("parameter"):
        if p.get("name", "").endswith(("Model", "ModelLeft", "ModelRight")) or p.get("name") == "indicator":
            if not os.path.isfile(os.path.join(generated, p.get("value"))):
                problems.append("%s: no model %s" % (name, p.get("value")))
    queued = [(int(c.get("priority", "0"), 0), c.get("class")) for c in tool.findall("component")
              if c.get("inputmode") == "queue"]
    menu = [p for p, c in queued if c == "DefaultToolMenuAction"]
    if not menu or any(p >= menu[0] for p, c in queued if c != "DefaultToolMenuAction"):
        problems.append(name + ": the menu action is not the first queued component")
print("\n".join(problems) or "%d tools whole" % len(tools))
sys.exit(1 if problems else 0)
)PY",
                                                             {file, Join(false), Join(true), tools, ORV_GENERATED_RESOURCES});
    // The script collects its problems instead of stopping at the first, so a failure prints the
    // full list. The menu action needs a strictly higher priority than the other queued components
    // of its tool: with 100 for the menu action, another at 99 passes and one at 100 is reported.
    EXPECT_EQ(python.exitCode, 0) << python.output;

    // The engine's own reading of it: every expected tool built, with its
    // scene read and the menu action first among the queued components.
    UseToolchainText("");
    // The fixture folder must be empty by now, since a Toolchain.xml in it would be found before
    // the real one. Nothing here takes the added path out again, so the missing-file test has to
    // run before this one in the same process.
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ToolFactory factory(nullptr);
    factory.LoadTools(std::weak_ptr<Toolchain>());
    for (const std::string name : ToolTest::kExpectedTools)
    {
        // The trace adds the tool's name to failure messages from inside the loop, which would
        // otherwise not tell which tool they concern.
        SCOPED_TRACE(name);
        for (bool primary : {true, false})
        {
            std::shared_ptr<Tool> tool = primary ? factory.FindPrimaryTool(name) : factory.FindSecondaryTool(name);
            ASSERT_NE(tool, nullptr);
            ASSERT_NE(tool->GetComponent<DefaultToolScene>(), nullptr);
            EXPECT_FALSE(tool->GetComponent<DefaultToolScene>()->GetModel().oculusModelRight.empty());
            EXPECT_NE(tool->GetComponent<DefaultToolDevices>(), nullptr);
            // The components are walked in the tool's own order and the first queued one is kept,
            // so this checks the sorted result and not just the priorities in the file.
            const ToolComponent* firstQueued = nullptr;
            for (const std::shared_ptr<ToolComponent>& component : tool->GetOrderedComponents())
                if (component->GetInputMode() == TOOL_INPUT_QUEUE)
                {
                    firstQueued = component.get();
                    break;
                }
            EXPECT_EQ(firstQueued, tool->GetComponent<DefaultToolMenuAction>());
            std::vector<std::string> info = tool->GetInfo();
            // Both of the first two info texts must be filled; either one being empty fails the
            // check.
            EXPECT_FALSE(info[0].empty() || info[1].empty());
        }
    }
}
} // namespace
