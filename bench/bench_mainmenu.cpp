// The main menu of a running engine (its window under Xvfb, llvmpipe) over
// a volume library of 1,000 projects, each with a 256 x 256 PNG thumbnail
// (Base64 in the library, as python's json writes it), in the grid view.
// Printed: the rebuild of the list, the time until every thumbnail is on its
// item (Base64 and the picture decoded on the task pool, the upload in the
// main thread's completions, a few milliseconds of them a frame) and the
// worst and the median main-thread frame meanwhile; next to the baselines
// measured in the same run: the worst and the median of thirty frames once
// every thumbnail is on (the frame's own cost; on a software renderer it
// swings with the machine's load, so the medians compare better), and a
// plain loop on the main thread that decodes and uploads the same
// thumbnails, as one frame that ran them all would.
// Usage: bench_mainmenu [entries, default 1000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "menustates/menustatemachine.h"
#include "menustates/thumbnaildecoder.h"
#include "misc/stringconversions.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

using OrvBench::Quote;

// How many items of the list show a picture of their own.
int ThumbnailsOn(GUIElement* list, const std::shared_ptr<QX::Texture>& placeholder)
{
    int on = 0;
    for (const std::unique_ptr<GUIElement>& item : list->GetChildren())
    {
        GUIElement* thumbnail = item->FindElement("thumbnail");
        const std::shared_ptr<QX::Material> material =
            thumbnail ? thumbnail->GetRenderProxy().GetMaterial() : std::shared_ptr<QX::Material>();
        if (material && !material->GetTextures().empty() && material->GetTextures().front() != placeholder)
            ++on;
    }
    return on;
}
} // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_mainmenu: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    // A home and a program data folder of its own.
    const fs::path top = OrvBench::EngineBenchFolder("bench_mainmenu", ORV_RESOURCE_FOLDER, true);
    if (top.empty())
        return 1;
    // The list needs the project files to exist, not to open.
    std::ofstream((top / "project.orv").string()) << "orva";
    const std::string make =
        "/usr/bin/python3 -c " +
        Quote("import base64, io, json, sys, numpy as np\n"
              "from PIL import Image\n"
              "n, folder = int(sys.argv[1]), sys.argv[2]\n"
              "rng = np.random.default_rng(7)\n"
              "projects, texts = {}, []\n"
              "for i in range(n):\n"
              "    y, x = np.mgrid[0:256, 0:256]\n"
              "    rgb = np.stack([(x + i) % 256, (y * 3 + i) % 256, rng.integers(0, 256, (256, 256))], -1)\n"
              "    b = io.BytesIO(); Image.fromarray(rgb.astype(np.uint8)).save(b, 'PNG')\n"
              "    text = base64.b64encode(b.getvalue()).decode(); texts.append(text)\n"
              "    name = 'Project %04d' % i\n"
              "    projects[name] = {'name': name, 'path': folder + '/project.orv', 'displayPath': '',\n"
              "        'notes': '', 'thumbnail': text, 'signed': 0, 'type': 'dense', 'voxelSize': '', 'grade': 0,\n"
              "        'local': True, 'mandatory': False, 'creationDate': '', 'dataType': ''}\n"
              "json.dump({'Version': '1.2', 'Folders': [], 'SyncedFolders': [], 'Projects': projects},\n"
              "          open(folder + '/programdata/OrvaneProjectsLibrary.json', 'w'))\n"
              "open(folder + '/thumbnails.txt', 'w').write('\\n'.join(texts))\n") +
        " " + std::to_string(entries) + " " + Quote(top.string());
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "bench_mainmenu: the library could not be written\n");
        return 1;
    }
    std::vector<std::string> texts;
    {
        std::ifstream in((top / "thumbnails.txt").string());
        for (std::string line; std::getline(in, line);)
            texts.push_back(line);
    }

    int status = 1;
    {
        ExecutionDriver driver;
        if (!OrvBench::StartEngine("bench_mainmenu", driver))
            return 1;
        // The window comes to the front first: that puts open menus away.
        driver.BringForeground();
        driver.Update();
        ovApplication* app = driver.GetApp();
        Core* core = app->GetCore();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        ConfigManager::SetBoolVariable("useProjectGridView", true);
        ConfigManager::SetBoolVariable("showPresentationsInMainMenu", false);
        app->OpenProjectList();
        menus->SetIsMenuOpen(true, true);
        core->GetVirtualDisplay()->SetViewVisible(0, true);
        for (int i = 0; i < 3; ++i)
            driver.Update();
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
        MainMenuState* menu = dynamic_cast<MainMenuState*>(menus->GetFrontState());
        GUIElement* list = menu ? menu->GetRoot()->FindElement("ScrollList") : nullptr;
        const std::shared_ptr<QX::Texture> placeholder =
            QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
        if (!list || static_cast<int>(list->GetChildren().size()) != entries)
            std::fprintf(stderr, "bench_mainmenu: the main menu does not list the %d projects\n", entries);
        else
        {
            // The rebuild alone, on the main thread.
            QX::BasicEvents::GUIAction refresh;
            refresh.m_action = "mm_refresh_scroll_items";
            core->GetEventManager()->Dispatch(refresh, 1);
            const Clock::time_point rebuildStart = Clock::now();
            menus->OnTick(1.0f / 60.0f, nullptr);
            const double rebuild = Milliseconds(rebuildStart);
            // Then frames until every thumbnail is on.
            std::vector<double> landing;
            int on = ThumbnailsOn(list, placeholder);
            while (on < entries && Milliseconds(rebuildStart) < 600000.0)
            {
                const Clock::time_point frame = Clock::now();
                driver.Update();
                landing.push_back(Milliseconds(frame));
                on = ThumbnailsOn(list, placeholder);
            }
            const int frames = static_cast<int>(landing.size());
            const double worstFrame = landing.empty() ? 0.0 : *std::max_element(landing.begin(), landing.end());
            glFinish();
            const double allOn = Milliseconds(rebuildStart);
            // The same frames with nothing left to hand over: what a frame
            // of this engine and this list costs by itself.
            std::vector<double> steady;
            for (int i = 0; i < 30; ++i)
            {
                const Clock::time_point frame = Clock::now();
                driver.Update();
                steady.push_back(Milliseconds(frame));
            }
            const double steadyFrame = *std::max_element(steady.begin(), steady.end());

            const Clock::time_point loopStart = Clock::now();
            std::vector<std::shared_ptr<QX::Texture>> uploaded;
            uploaded.reserve(texts.size());
            for (const std::string& text : texts)
                uploaded.push_back(ThumbnailDecoder::TextureFromBytes(Base64Decode(text)));
            glFinish();
            const double loop = Milliseconds(loopStart);
            const long made = std::count_if(uploaded.begin(), uploaded.end(), [](const auto& t) { return t != nullptr; });

            std::printf("Main menu, grid view, %d projects with 256 x 256 PNG thumbnails:\n", entries);
            std::printf("  rebuild of the list:               %9.1f ms\n", rebuild);
            std::printf("  until every thumbnail is on:       %9.1f ms over %d frames (%d of %d on)\n", allOn, frames,
                        on, entries);
            std::printf("  worst main-thread frame meanwhile: %9.1f ms (median %.1f ms)\n", worstFrame,
                        Median(landing));
            std::printf("  baseline (worst of 30 frames once every thumbnail is on): %9.1f ms (median %.1f ms)\n",
                        steadyFrame, Median(steady));
            std::printf("  baseline (decode and upload in a plain loop): %9.1f ms for %ld textures\n", loop, made);
            status = on == entries ? 0 : 1;
        }
    }
    fs::remove_all(top);
    return status;
}
