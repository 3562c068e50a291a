// The narrator tool in a running engine (its window under Xvfb, llvmpipe,
// the scripted headset) over a narration library of 500 narrations.
// Printed: the menu's Update over 600 idle frames and the list rebuilds they
// made (none expected), the rebuild of the 500-row list next to its
// baseline measured in the same run, cloning the row template 500 times, and
// the read-out's distinct texts (each a label render) over 60 s of playback.
// Usage: bench_narratortool [entries, default 500]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "statesync/istateprocessor.h"
#include "toolchain/components/narrator/narratortoollogic.h"
#include "toolchain/components/narrator/narratortoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using OrvBench::MicrosecondsSince;

// Copies the value's memory as it stands, in the machine's own byte order, so it suits only
// trivially copyable types such as the numbers below.
template <typename T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Records every half second up to the duration.
NarrationFile Narration(int seconds)
{
    std::string stream;
    // Both ends are included: 1 second gives three records, at 0, 0.5 and 1.0 s, and 70 seconds
    // give 141.
    for (int half = 0; half <= 2 * seconds; ++half)
    {
        // A packet is a 4-byte state id and a 4-byte float, 8 bytes together. In front of it go
        // its time as an 8-byte double and its length in 4 bytes, so each record takes 20 bytes.
        // The casts to uint32_t fix those widths whatever the enum's or size_t's own size.
        const std::string packet = Bytes(static_cast<uint32_t>(IStateProcessor::RoomBrightness)) + Bytes(0.5f);
        stream += Bytes(half / 2.0) + Bytes(static_cast<uint32_t>(packet.size())) + packet;
    }
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.narration.narrationDurationSeconds = seconds;
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    recording.Write(stream.data(), stream.size());
    // Writing leaves the position at the end, so it goes back to the first record before the
    // handle is handed on.
    recording.Seek(0);
    narration.narration.recording = recording;
    return narration;
}
} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and the max turns that, like a negative count, into
    // 1. The library then holds the long narration alone.
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_narratortool: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    // Has to be set before the engine starts, since OpenAL Soft reads it when it picks its output.
    // The null driver needs no sound card.
    setenv("ALSOFT_DRIVERS", "null", 1);
    const fs::path top = OrvBench::EngineBenchFolder("bench_narratortool", ORV_RESOURCE_FOLDER, true);
    if (top.empty())
        return 1;

    // Stays a failure until the figures at the end of the block have been judged.
    int status = 1;
    {
        // The driver lives in this inner block so that the engine is shut down before its folder
        // is removed below.
        ExecutionDriver driver;
        if (!OrvBench::StartEngine("bench_narratortool", driver))
            return 1;
        driver.Update();
        Core* core = driver.GetApp()->GetCore();
        // The maker goes in before the selector is asked for the OpenVR state, so that the switch
        // finds the scripted headset and not a real one.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
        if (!core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR))
        {
            std::fprintf(stderr, "bench_narratortool: the scripted headset did not start\n");
            return 1;
        }
        NarrationLibrary* library = core->GetNarrationLibrary();
        // At 70 s it outlasts the 60 s playback measured below. It counts as the first entry,
        // which is why the loop starts at 1: 500 entries are this one and n1 to n499.
        library->CreateNarrationFile(Narration(70), "long");
        for (int i = 1; i < entries; ++i)
            library->CreateNarrationFile(Narration(1), "n" + std::to_string(i));
        MenuStateMachine* menus = core->GetMenuStateMachine();
        menus->SetIsMenuOpen(true, true);
        menus->SetTool(true, "NarratorTool");
        // A few whole engine frames with the menu open and the tool chosen, before its parts are
        // looked up.
        for (int i = 0; i < 3; ++i)
            driver.Update();
        const std::shared_ptr<Toolchain> tools = menus->GetToolchain();
        // Each lookup yields null when the one before it did, so the single test further down
        // covers a missing toolchain, tool, component or list.
        const std::shared_ptr<Tool> tool = tools ? tools->GetActiveTool(true) : nullptr;
        NarratorToolMenuHandler* handler = tool ? tool->GetComponent<NarratorToolMenuHandler>() : nullptr;
        NarratorToolLogic* logic = tool ? tool->GetComponent<NarratorToolLogic>() : nullptr;
        NarrationPlayer* player = core->GetNarrationPlayer();
        GUIElement* list = handler && handler->GetMenuRoot() ? handler->GetMenuRoot()->FindElement(
                                                                   "recordings_scrollwindow")
                                                             : nullptr;
        if (!handler || !logic || !list)
        {
            std::fprintf(stderr, "bench_narratortool: the narrator's menu is not up\n");
            return 1;
        }
        // Counted from the list itself and not taken from the entries asked for, so the clone
        // baseline below makes as many elements as the list really holds.
        const size_t rows = list->GetChildren().size();

        // Idle frames: the list stays as it is.
        const uint64_t rebuildsBefore = handler->GetRebuildCount();
        // The handler is updated directly, not through the driver, so the figure leaves out the
        // rest of the engine's frame.
        const Clock::time_point idleStart = Clock::now();
        for (int i = 0; i < 600; ++i)
            handler->Update(1.0f / 60.0f);
        const double idle = MicrosecondsSince(idleStart) / 600;
        // A difference of two counts, so the rebuilds made while the menu opened are left out.
        const uint64_t idleRebuilds = handler->GetRebuildCount() - rebuildsBefore;

        const int warm = 5;
        const Clock::time_point rebuildStart = Clock::now();
        for (int i = 0; i < warm; ++i)
            handler->RebuildRecordingList();
        const double rebuild = MicrosecondsSince(rebuildStart) / warm;

        // Baseline: the row template cloned as often, and dropped.
        std::unique_ptr<GUIElement> row(GUILoader::GetInstance()->LoadDOC("NarratorToolButtonTemplate.xml"));
        const Clock::time_point cloneStart = Clock::now();
        for (int i = 0; i < warm; ++i)
        {
            // The vector ends with each pass, so destroying the clones is part of the measured
            // time, as dropping them is part of the baseline.
            std::vector<std::unique_ptr<GUIElement>> clones;
            for (size_t r = 0; r < rows; ++r)
                clones.emplace_back(row->Clone());
        }
        const double clone = MicrosecondsSince(cloneStart) / warm;

        // 60 s of playback at 60 frames a second, the radial view shown:
        // the read-out's texts.
        player->Play("long");
        core->GetVirtualDisplay()->SetViewVisible(11, true);
        std::set<std::string> texts;
        const Clock::time_point playStart = Clock::now();
        // 3600 steps of 1/60 s make 60 s of narration, run as fast as the loop allows. The state
        // test ends the loop early should playback stop.
        for (int i = 0; i < 3600 && player->GetState() == NarrationPlayer::Playing; ++i)
        {
            // The player advances first, so the text collected below is read after both have taken
            // the same step.
            player->Update(1.0f / 60.0f);
            logic->Update(1.0f / 60.0f);
            // The set keeps one copy of each text, so its size is the number of different labels,
            // however many frames showed them.
            texts.insert(logic->GetReadoutText());
        }
        const double play = MicrosecondsSince(playStart) / 3600;

        std::printf("Narrator tool, %d narrations (%zu rows):\n", entries, rows);
        std::printf("  menu Update, idle:            %9.2f us (600 frames; %llu rebuilds)\n", idle,
                    static_cast<unsigned long long>(idleRebuilds));
        std::printf("  RebuildRecordingList:         %9.1f us\n", rebuild);
        std::printf("  baseline %zu template clones:  %9.1f us\n", rows, clone);
        std::printf("  playback frame with read-out: %9.2f us (60 s; %zu label texts)\n", play, texts.size());
        // A text that changes once a second has 61 values from 0 to 60 s, which fits under 62. One
        // that changed with every frame would give thousands and turn the exit code to 1.
        status = idleRebuilds == 0 && texts.size() <= 62 ? 0 : 1;
        // Done while the core still exists: the OpenVR state is left first, and only then is its
        // maker taken away.
        core->GetVRSelector()->TrySetState(0);
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
    }
    fs::remove_all(top);
    return status;
}
