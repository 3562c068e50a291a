// The tool-selection menu's share of a frame with 40 tools: the machine's
// tick with the menu in front (markers, colours and the grid's layout)
// next to the machine's tick over the idle state alone, measured in the
// same run on a hidden window's context. The tools come from a generated
// tool-chain file in a temporary folder searched before the resources.
// Usage: bench_toolselection [frames, default 200]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "benchgl.h"
#include "benchwindow.h"
#include "engine/core.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr int kTools = 40;

// A folder holding a Toolchain.xml of kTools tools and the tool selector;
// empty when it cannot be written.
std::string WriteToolchain()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_toolselection.XXXXXX";
    if (!mkdtemp(&pattern[0]))
        return std::string();
    std::ofstream out(pattern + "/Toolchain.xml");
    const auto tool = [&out](const std::string& name, const std::string& shown, int order) {
        out << "<tool name=\"" << name << "\" icon=\"ToolIcons/ToolSelector.pvr\" displayName=\"" << shown
            << "\" voiceCmd=\"\" order=\"" << order << "\"><description text=\"" << shown << "\"/></tool>\n";
    };
    out << "<tools>\n";
    tool("ToolSelector", "Tool Selector", 0);
    for (int i = 0; i < kTools; ++i)
        tool("BenchTool" + std::to_string(i), "Bench Tool " + std::to_string(i), i + 1);
    out << "</tools>\n";
    return out ? pattern : std::string();
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_toolselection", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    const std::string folder = WriteToolchain();
    if (folder.empty())
    {
        std::fprintf(stderr, "bench_toolselection: the tool-chain file could not be written\n");
        return 1;
    }
    QX::FileSystem::AddResourcesSearchPath(folder);

    int status = 0;
    {
        Core core(glm::ivec2(96, 96), true);
        MenuStateMachine* menus = core.GetMenuStateMachine();
        VirtualDisplay* display = core.GetVirtualDisplay();
        std::shared_ptr<Toolchain> tools = std::make_shared<Toolchain>();
        tools->Init();
        menus->PushState<IdleMenuState>();
        menus->SetToolchain(tools);
        menus->SetIsMenuOpen(true, false);
        display->SetViewVisible(0, true);
        const auto tick = [&] { menus->OnTick(0.016f, nullptr); };

        const double baseline = OrvBench::MedianMilliseconds(frames, tick);
        ToolSelectionMenuState* menu = menus->PushState<ToolSelectionMenuState>();
        const double ours = OrvBench::MedianMilliseconds(frames, tick);
        const size_t buttons = menu->GetToolList() ? menu->GetToolList()->GetChildren().size() : 0;
        std::printf("tool selection, %zu tool buttons, %d frames (median)\n", buttons, frames);
        std::printf("  baseline: machine tick over the idle state %8.4f ms\n", baseline);
        std::printf("  machine tick with the tool selection menu  %8.4f ms\n", ours);
        if (buttons != static_cast<size_t>(kTools))
        {
            std::fprintf(stderr, "bench_toolselection: %zu buttons for %d tools\n", buttons, kTools);
            status = 1;
        }
    }
    std::remove((folder + "/Toolchain.xml").c_str());
    rmdir(folder.c_str());
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
