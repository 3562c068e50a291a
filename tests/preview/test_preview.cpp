// The podium's previews in a running engine (Xvfb): the slides' panels of
// pictures and collections made by PIL, the presentation's panels of
// thumbnails that numpy writes as raster records, their pictures read back
// from OpenGL, the slide steps and the panels' presses.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "cards/cardrecord.h"
#include "common/testsupport.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "interactiveobject/objectscene.h"
#include "presentations/presentationfile/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "preview/presentationpreview.h"
#include "preview/supplementalpreview.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "statesync/istateprocessor.h"
#include "studio/imagedisplay.h"
#include "studio/imagerender.h"
#include "studio/podium.h"

namespace
{
namespace fs = boost::filesystem;

// a.png (7 x 5 RGB), b.png and c.png (small RGB), and the thumbnail of c.ovc (4 x 3 RGBA) by PIL, with
// PIL's decoding of each (".raw", top row first) and the thumbnail's
// base64; a raster record of a 5 x 3 RGB picture with its rows padded to
// four bytes and numpy's rows of it upside down, and a record that claims
// more voxels than it holds.
const char* const kMakeFiles = R"(
import base64, struct, sys
import numpy as np
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(7)
Image.fromarray(rng.integers(0, 256, (5, 7, 3), dtype=np.uint8), 'RGB').save(d + '/a.png')
for name, w in (('b.png', 3), ('c.png', 4)):
    Image.fromarray(rng.integers(0, 256, (2, w, 3), dtype=np.uint8), 'RGB').save(d + '/' + name)
open(d + '/a.raw', 'wb').write(np.asarray(Image.open(d + '/a.png').convert('RGB')).tobytes())
Image.fromarray(rng.integers(0, 256, (3, 4, 4), dtype=np.uint8), 'RGBA').save(d + '/thumb.png')
open(d + '/c.raw', 'wb').write(np.asarray(Image.open(d + '/thumb.png').convert('RGBA')).tobytes())
open(d + '/c.b64', 'w').write(base64.b64encode(open(d + '/thumb.png', 'rb').read()).decode())
rows = rng.integers(0, 256, (3, 5, 3), dtype=np.uint8)
padded = b''.join(r.tobytes() + b'\0' for r in rows)
open(d + '/record.bin', 'wb').write(struct.pack('<4i', 6, 5, 3, 1) + padded)
open(d + '/record.raw', 'wb').write(np.flipud(rows).tobytes())
open(d + '/oversized.bin', 'wb').write(struct.pack('<4i', 6, 1000, 1000, 1) + bytes(10))
print('ok')
)";

// Level 0 of the texture, rows packed, row 0 first.
std::string ReadTexture(QX::Texture& texture, GLenum format, int width, int height, int channels)
{
    // The caller passes a format and a channel count that agree, GL_RGB with 3 or GL_RGBA with 4,
    // because this size is the only limit on what OpenGL writes into the string.
    std::string pixels(static_cast<size_t>(width * height * channels), '\0');
    texture.Bind(0);
    // The default pack alignment of 4 would space the 21-byte rows of the 7 x 5 RGB picture 24
    // bytes apart, so the copy would run past the 105 bytes reserved and no longer match PIL's
    // packed rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, &pixels[0]);
    texture.Unbind();
    return pixels;
}

QX::FileHandle Memory(const std::string& bytes)
{
    // Builds a readable file in memory, which lets a scene carry its recording and thumbnail
    // without touching the disk.
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    if (!bytes.empty())
        file.Write(bytes.data(), bytes.size());
    // Writing leaves the position at the end, so it goes back to the start for whoever reads the
    // handle next.
    file.Seek(0);
    return file;
}

// Copies the value's bytes in the machine's own order, so it suits only plain types such as the
// integers and floats used here.
template <typename T>
std::string Bytes(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// A scene of two seconds: a brightness record every half second.
PresentationFile::Narration Scene(const std::string& name, const std::string& thumbnail)
{
    PresentationFile::Narration n;
    n.narrationName = name;
    n.narrationDurationSeconds = 2;
    std::string stream;
    // Five records at 0, 0.5, 1, 1.5 and 2 seconds carry the values 1 to 5. Each has an 8-byte
    // time, a 4-byte packet size and an 8-byte packet (state id, then float), so the stream is 5 x
    // 20 = 100 bytes.
    for (int k = 0; k <= 4; ++k)
    {
        const std::string packet =
            Bytes(static_cast<uint32_t>(IStateProcessor::RoomBrightness)) + Bytes(static_cast<float>(k + 1));
        stream += Bytes(k * 0.5) + Bytes(static_cast<uint32_t>(packet.size())) + packet;
    }
    n.narrationRecording = Memory(stream);
    n.narrationThumbnail = Memory(thumbnail);
    n.narrationFormatVersion = 5;
    NarrationFile::NarrationIndexEntry start;
    start.fileOffset = 0;
    // The key lies before the first record's time of 0, so a search for the last entry at or
    // before any playing time finds this one, which points to the start of the stream.
    n.narrationIndex[-1.0] = start;
    return n;
}

// Presses a panel as a tap: a grab released before the arc turned.
void Press(const ImageDisplayPtr& panel, bool enabled)
{
    // The release callback is called directly, without a simulated grab, so the tap flag and the
    // enabled flag must be in place first. Both keep their values after the press.
    panel->SetWasTap(true);
    panel->GetInteractiveObject()->m_enabled = enabled;
    panel->GetInteractiveObject()->m_onRelease();
}

// Starts an engine of its own for each test, with fresh scratch files. The tests drive the
// previews by hand through Update, Refresh, Next and Previous, then compare panels, textures and
// the slide index with what the python script wrote.
class PreviewSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch = OrvTest::MakeScratchDir("preview");
        // Set before the engine starts, so that the program data location already points into the
        // scratch directory when the engine first looks it up.
        setenv("ORVANE_PROGRAM_DATA", (scratch + "/programdata").c_str(), 1);
        const OrvTest::ProcessResult made = OrvTest::RunPython(kMakeFiles, {scratch});
        // The script prints this as its last step, so an exception halfway through stops the test
        // here and not later on a missing picture.
        ASSERT_EQ(made.output, "ok\n");
        driver = EngineTest::StartWithWindow();
        ASSERT_TRUE(driver);
        core = driver->GetApp()->GetCore();
        podium = core->GetPodium();
        render = core->GetImageRender();
        library = core->GetSupplementalLibrary();
        slides = core->GetSupplementalFileManager();
        ASSERT_TRUE(podium && render && library && slides);
        recorder = podium->GetRecorderPreview();
        viewer = podium->GetViewerPreview();
        ASSERT_NE(dynamic_cast<SupplementalPreview*>(recorder), nullptr);
        ASSERT_NE(dynamic_cast<PresentationPreview*>(viewer), nullptr);
        // With no presentation playing, the recorder's preview is the current one; playing a
        // presentation switches to the viewer's.
        EXPECT_EQ(core->GetPreview(), recorder);
    }
    void TearDown() override
    {
        // The engine goes first, while the variable it was started with is still set. After this
        // the raw pointers below dangle.
        driver.reset();
        unsetenv("ORVANE_PROGRAM_DATA");
    }

    // The files become the active folder's deck; the manager's update marks
    // the slides' preview dirty.
    void MakeDeck(const std::vector<std::string>& files)
    {
        for (const std::string& file : files)
            library->AddFile(scratch + "/" + file, "");
        library->SetActiveFilesList("");
        slides->Update(0.0f);
    }
    void WriteCollection(const std::string& name)
    {
        CardRecord card;
        card.m_title = "Lungs";
        // The card holds its thumbnail as base64 text of the PNG, not as raw bytes, hence c.b64
        // and not thumb.png.
        card.m_imageDataThumbnail = OrvTest::ReadFile(scratch + "/c.b64");
        QX::FileHandle out =
            QX::FileSystem::OpenFile(scratch + "/" + name, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
        QXSerialisation::Write(out, card);
    }
    // Group 0 holds the slides' panels and group 1 the presentation's. The returned pointers share
    // ownership, so a test that keeps them also keeps the panels alive across a rebuild.
    std::vector<ImageDisplayPtr> Panels(int group) const
    {
        std::vector<ImageDisplayPtr> panels;
        for (const ImageRender::Entry& entry : render->GetDisplaysOfKind(group))
            panels.push_back(entry.second);
        return panels;
    }
    std::string Raw(const std::string& name) const { return OrvTest::ReadFile(scratch + "/" + name); }

    // The only owner here; the raw pointers that follow are borrowed from the engine it runs.
    std::unique_ptr<ExecutionDriver> driver;
    Core* core = nullptr;
    Podium* podium = nullptr;
    ImageRender* render = nullptr;
    SupplementalLibrary* library = nullptr;
    SupplementalFileManager* slides = nullptr;
    Preview* recorder = nullptr;
    Preview* viewer = nullptr;
    std::string scratch;
};

TEST_F(PreviewSession, PicturesAndCollectionsGetPanelsAndVideosNone)
{
    OrvTest::WriteFile(scratch + "/b.mp4", "not really a video");
    WriteCollection("c.ovc");
    MakeDeck({"a.png", "b.mp4", "c.ovc"});
    ASSERT_TRUE(recorder->GetIsDirty());
    // Only an active preview rebuilds in Update; an inactive one would stay dirty.
    recorder->SetIsActive(true);
    recorder->Update(0.0f);
    EXPECT_FALSE(recorder->GetIsDirty());

    // The video keeps its place in the textures and sizes, with a size of 0 x 0, so both lists
    // stay aligned with the deck's files although only two panels exist.
    ASSERT_EQ(recorder->GetTextures().size(), 3u);
    EXPECT_EQ(recorder->GetSizes(), (std::vector<Preview::Size>{{7.0f, 5.0f}, {0.0f, 0.0f}, {4.0f, 3.0f}}));
    const std::vector<ImageDisplayPtr> panels = Panels(0);
    ASSERT_EQ(panels.size(), 2u);
    std::vector<std::string> names;
    for (const ImageDisplayPtr& panel : panels)
    {
        names.push_back(fs::path(panel->GetName()).filename().string());
        EXPECT_TRUE(panel->GetVisible());
        ASSERT_TRUE(panel->GetInteractiveObject());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "c.ovc"}));
    EXPECT_EQ(panels[0]->GetSize(), glm::vec2(7.0f, 5.0f));
    EXPECT_EQ(panels[0]->GetTexture(), recorder->GetTextures()[0]);
    // Panel and file numbers part here: the video takes slot 1 without a panel, so the second
    // panel shows texture 2.
    EXPECT_EQ(panels[1]->GetTexture(), recorder->GetTextures()[2]);
    // The raw files start with the top row, so equality also proves that the picture's top row is
    // row 0 of the texture.
    EXPECT_EQ(ReadTexture(*panels[0]->GetTexture(), GL_RGB, 7, 5, 3), Raw("a.raw"));
    EXPECT_EQ(ReadTexture(*panels[1]->GetTexture(), GL_RGBA, 4, 3, 4), Raw("c.raw"));
    EXPECT_TRUE(fs::exists(QX::FileSystem::GetAbsolutePath(SupplementalPreview::k_scratchName,
                                                           QX::Location::ProgramData)));

    // A rebuild with as many files keeps the texture objects and the panel
    // count.
    const std::vector<std::shared_ptr<QX::Texture>> before = recorder->GetTextures();
    recorder->Refresh();
    // Shared pointers compare by address, so this checks that the same texture objects were
    // reused, not merely that the pictures are equal.
    EXPECT_EQ(recorder->GetTextures(), before);
    EXPECT_EQ(Panels(0).size(), 2u);

    // An empty active folder leaves no panels.
    library->AddFolder("empty");
    library->SetActiveFilesList("empty");
    recorder->Refresh();
    EXPECT_TRUE(Panels(0).empty());
}

TEST_F(PreviewSession, NextAndPreviousPassThroughTheEmptySlide)
{
    struct Step
    {
        bool next;
        int index;
    };
    struct Case
    {
        std::vector<std::string> files;
        int start;
        std::vector<Step> steps;
    };
    // With n files the index runs from 0 to n, where n is the empty slide, and steps wrap round n
    // + 1 places. With three files, next goes 2, 3, 0 and previous goes 0, 3, 2; with none, 0 is
    // the only index and both steps stay on it.
    const std::vector<Case> cases = {
        {{"a.png", "b.png", "c.png"}, 2, {{true, 3}, {true, 0}}},
        {{"a.png", "b.png", "c.png"}, 0, {{false, 3}, {false, 2}}},
        {{}, 0, {{true, 0}, {false, 0}}},
    };
    // The files are added once for all cases, since adding them inside the loop would repeat them
    // in the deck. The case without files switches to a folder that has none.
    for (const char* name : {"a.png", "b.png", "c.png"})
        library->AddFile(scratch + "/" + name, "");
    library->AddFolder("none");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.files.size());
        library->SetActiveFilesList(c.files.empty() ? "none" : "");
        slides->Update(0.0f);
        recorder->Refresh();
        ASSERT_EQ(library->GetActiveFilesList().size(), c.files.size());
        ASSERT_EQ(Panels(0).size(), c.files.size());
        slides->SetSlideIndex(c.start, true);
        ASSERT_EQ(slides->GetSlideIndex(), c.start);
        for (const Step& step : c.steps)
        {
            if (step.next)
                recorder->Next();
            else
                recorder->Previous();
            EXPECT_EQ(slides->GetSlideIndex(), step.index) << (step.next ? "next" : "previous");
            // The slide's panel is the one highlighted; none on the empty slide.
            const std::vector<ImageRender::Entry> all = render->GetDisplaysOfKind(0);
            // On the empty slide step.index equals the number of panels, so no i matches and every
            // panel must be unlit.
            for (size_t i = 0; i < all.size(); ++i)
                EXPECT_EQ(all[i].second->GetHighlighted(), static_cast<int>(i) == step.index) << i;
        }
    }
}

TEST_F(PreviewSession, APressSwitchesTheSlideOnlyOnAnEnabledLivePanel)
{
    WriteCollection("c.ovc");
    MakeDeck({"a.png", "c.ovc"});
    recorder->Refresh();
    std::vector<ImageDisplayPtr> panels = Panels(0);
    ASSERT_EQ(panels.size(), 2u);
    const int none = slides->GetSlideIndex();
    // With two files the empty slide has index 2, so neither panel's slide is current at first and
    // a press on either would show as a change.
    ASSERT_EQ(none, 2);

    Press(panels[1], false);
    EXPECT_EQ(slides->GetSlideIndex(), none);
    EXPECT_FALSE(panels[1]->GetHighlighted());

    // Lit by hand, so that the press on the other panel has a highlight to clear.
    panels[0]->SetHighlighted(true);
    Press(panels[1], true);
    EXPECT_EQ(slides->GetSlideIndex(), 1);
    EXPECT_TRUE(panels[1]->GetHighlighted());
    EXPECT_FALSE(panels[0]->GetHighlighted());

    // A turn of the arc is no press.
    panels[0]->SetWasTap(false);
    panels[0]->GetInteractiveObject()->m_onRelease();
    EXPECT_EQ(slides->GetSlideIndex(), 1);

    // After a rebuild the old panel's press does nothing.
    panels[0]->SetWasTap(true);
    // Holds the interactive object, and with it the callback, beyond the life of its panel. The
    // panel itself is watched only through a weak pointer.
    const std::shared_ptr<InteractiveCuboid> staleObject = panels[0]->GetInteractiveObject();
    const std::weak_ptr<ImageDisplay> stale = panels[0];
    // The test's own shared pointers must go before the rebuild, or they would keep the old panel
    // alive and the expiry check below would fail.
    panels.clear();
    recorder->Refresh();
    ASSERT_TRUE(stale.expired());
    // The callback runs after its panel has been destroyed, so it must notice that and not use the
    // panel. The index stays 1 and doesn't become 0, the old panel's slide.
    staleObject->m_onRelease();
    EXPECT_EQ(slides->GetSlideIndex(), 1);
    EXPECT_EQ(Panels(0).size(), 2u);
}

TEST_F(PreviewSession, ADirtyPreviewWaitsUntilItIsShown)
{
    MakeDeck({"a.png"});
    recorder->SetIsActive(false);
    recorder->Update(0.0f);
    ASSERT_TRUE(recorder->GetIsDirty());
    // Taken as a baseline, because the frames below must leave the count unchanged, whatever it
    // is.
    const size_t panels = Panels(0).size();
    // Whole engine frames, not just the preview's own Update, must also leave a hidden preview
    // alone.
    for (int frame = 0; frame < 3; ++frame)
        driver->Update();
    EXPECT_TRUE(recorder->GetIsDirty());
    EXPECT_EQ(Panels(0).size(), panels);

    // Shown: the podium sets it active in a headset.
    recorder->SetIsActive(true);
    recorder->Update(0.0f);
    EXPECT_FALSE(recorder->GetIsDirty());
    ASSERT_EQ(Panels(0).size(), 1u);
    EXPECT_EQ(fs::path(Panels(0)[0]->GetName()).filename(), "a.png");
}

TEST_F(PreviewSession, PresentationItemsShowTheirThumbnailsOrTheDefaultPicture)
{
    PresentationLibrary* presentations = core->GetPresentationLibrary();
    PresentationManager* manager = core->GetPresentationManager();
    // The third item's record claims more voxels than its file holds.
    const std::vector<PresentationFile::Narration> items = {
        Scene("One", ""), Scene("Two", Raw("record.bin")), Scene("Three", Raw("oversized.bin")), Scene("Four", "")};
    // The result is empty when the file can't be made. The list of four item types runs parallel
    // to the four scenes.
    ASSERT_FALSE(presentations
                     ->CreatePresentationFile("Tour", "Dr A", "", 0, {}, {},
                                              std::vector<PresentationFile::PresentationItemType>(
                                                  4, PresentationFile::NarrationItem),
                                              items, {})
                     .empty());
    ASSERT_TRUE(manager->PlayPresentation("Tour", 0));
    EXPECT_EQ(core->GetPreview(), viewer);
    EXPECT_TRUE(viewer->GetIsDirty());
    viewer->SetIsActive(true);
    viewer->Update(0.0f);
    EXPECT_FALSE(viewer->GetIsDirty());

    // The sizes don't follow the pictures: the 5 x 3 thumbnail gets a panel of 160 x 90, and items
    // on the default picture get 106 x 106.
    EXPECT_EQ(viewer->GetSizes(),
              (std::vector<Preview::Size>{{106.0f, 106.0f}, {160.0f, 90.0f}, {106.0f, 106.0f}, {106.0f, 106.0f}}));
    const std::vector<ImageDisplayPtr> panels = Panels(1);
    ASSERT_EQ(panels.size(), 4u);
    const std::shared_ptr<QX::Texture> fallback =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
    // The oversized record claims 1000 x 1000 voxels but holds 10 bytes, so it must end up on the
    // very same shared texture as the items without a thumbnail.
    for (size_t j : {0u, 2u, 3u})
        EXPECT_EQ(panels[j]->GetTexture(), fallback) << j;
    EXPECT_EQ(panels[1]->GetSize(), glm::vec2(160.0f, 90.0f));
    // Each 15-byte row has one byte of padding in the record, 48 bytes for three rows. The texture
    // must hold the 45 bytes without padding and with the rows in reverse order.
    EXPECT_EQ(ReadTexture(*panels[1]->GetTexture(), GL_RGB, 5, 3, 3), Raw("record.raw"));

    Press(panels[2], false);
    EXPECT_EQ(manager->GetPresentationIndex(), 0);
    // The same panel that ignored the press while disabled now moves the presentation from item 0
    // to item 2.
    Press(panels[2], true);
    EXPECT_EQ(manager->GetState(), 1);
    EXPECT_EQ(manager->GetPresentationIndex(), 2);
}
} // namespace
