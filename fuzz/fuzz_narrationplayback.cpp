// A narration's recording as the player reads it: the input is the stream
// of records of a narration in the library, with index snapshots at a third
// and two thirds of it (inside a record as often as not). It is played in an
// engine with no project open, paused, sought and sped up, and sought to its
// end; whatever the bytes, nothing may throw and the player ends idle.
// Needs a display (Xvfb): the player lives in the engine with its window.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "fuzzsupport.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
std::unique_ptr<ExecutionDriver> g_driver;
NarrationPlayer* g_player = nullptr;
NarrationLibrary* g_library = nullptr;
const char k_name[] = "Fuzzed";

void Stop()
{
    g_player = nullptr;
    g_library = nullptr;
    g_driver.reset();
}

void Folder(const char* variable, const std::string& name)
{
    const std::string folder = OrvFuzz::FreshFolder(name);
    if (setenv(variable, folder.c_str(), 1) != 0)
        std::abort();
}

bool Running()
{
    return g_player->GetState() == NarrationPlayer::Playing || g_player->GetState() == NarrationPlayer::Paused;
}

void Frames(int count)
{
    for (int i = 0; i < count && Running(); ++i)
        g_player->Update(0.1f);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "fuzz_narrationplayback needs a display: run it under xvfb-run\n");
        std::abort();
    }
    Folder("HOME", "home");
    Folder("ORVANE_PROGRAM_DATA", "programdata");
    Folder("XDG_RUNTIME_DIR", "run");
    if (setenv("ORVANE_RESOURCES", ORV_FUZZ_ENGINE_RESOURCES, 1) != 0)
        std::abort();
    // Kept loaded, the software rasteriser's memory stays named for the leak
    // checker's suppressions after GLFW ends.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    g_driver.reset(new ExecutionDriver());
    g_driver->SetShowSplash(false);
    OrvFuzz::Require(g_driver->Initialize(false, false) == 0 && g_driver->GetApp());
    Core* core = g_driver->GetApp()->GetCore();
    OrvFuzz::Require(core && core->GetWorldState() && core->GetProject() == nullptr);
    g_player = core->GetNarrationPlayer();
    g_library = core->GetNarrationLibrary();
    OrvFuzz::Require(g_player && g_library);
    std::atexit(Stop);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.narration.recording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    if (size > 0)
        narration.narration.recording.Write(reinterpret_cast<const char*>(data), size);
    narration.narration.recording.Seek(0);
    const double keys[] = {-1.0, 1.0, 2.0};
    const size_t offsets[] = {0, size / 3, 2 * size / 3};
    for (int k = 0; k < 3; ++k)
    {
        NarrationFile::NarrationIndexEntry entry;
        entry.fileOffset = offsets[k];
        narration.narrationIndex[keys[k]] = entry;
    }
    if (g_library->HasFile(std::string(k_name) + ".ovn"))
        g_library->UpdateNarrationFile(narration, k_name);
    else
        OrvFuzz::Require(!g_library->CreateNarrationFile(narration, k_name).empty());

    OrvFuzz::Require(g_player->Play(k_name));
    Frames(4);
    if (g_player->PausePlaying())
    {
        Frames(1);
        OrvFuzz::Require(g_player->ResumePlaying());
    }
    if (Running())
        g_player->Seek(1.5);
    Frames(3);
    g_player->ChangePlaybackSpeed(true);
    if (Running())
        g_player->Seek(0.5);
    Frames(3);
    // The end lies past every time a record can hold.
    if (Running())
        OrvFuzz::Require(g_player->Seek(std::numeric_limits<double>::max()));
    OrvFuzz::Require(g_player->GetState() == NarrationPlayer::Idle);
    return 0;
}
