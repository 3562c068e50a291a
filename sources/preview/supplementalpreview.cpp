/*
 * Keeps the slide arc's panels in step with the library's active files and turns next, previous
 * and tap actions into slide switches. Build makes one texture slot per file and hands over to
 * Refresh, which removes the old panels, reads each picture into its slot and adds a new panel to
 * both the object scene and the image render. A panel carries its file's index, which is also the
 * slide index given to SupplementalFileManager. Next and Previous set that index and ask
 * ImageRender to move the highlight.
 */
#include "preview/supplementalpreview.h"

#include <glm/vec2.hpp>

#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "cards/cardmanager.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "engine/core.h"
#include "interactiveobject/objectscene.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "studio/imagedisplay.h"
#include "studio/imagerender.h"

// One name serves all collections, so the file holds just the thumbnail written last and has to be
// read before the next PicturePath call for a collection.
const char* const SupplementalPreview::k_scratchName = "_ovcPreviewThumbnail.png";

namespace
{
const char* const kSlidePanelGroup = "Default";

size_t ActiveFileCount(Core* core)
{
    // A missing core or library counts as no files, which leaves position 0 as the only one Next
    // and Previous can reach.
    SupplementalLibrary* library = core ? core->GetSupplementalLibrary() : nullptr;
    return library ? library->GetActiveFilesList().size() : 0;
}

// The file whose picture a panel shows: a collection's thumbnail goes
// through the scratch file; a video has none (empty).
std::string PicturePath(const boost::filesystem::path& file)
{
    const std::string path = QX::FileSystem::GetAbsolutePath(file, QX::Location::ProgramData).string();
    if (path.find(".ovc") != std::string::npos)
    {
        const std::string bytes = Base64Decode(CardManager::GetSupplementalCard(path).m_imageDataThumbnail);
        QX::FileHandle scratch =
            QX::FileSystem::OpenFile(SupplementalPreview::k_scratchName, QX::IFile::FILE_WRITE, QX::Location::ProgramData);
        if (scratch.Valid() && !bytes.empty())
            scratch.Write(bytes.data(), bytes.size());
        // Closed before the path is returned, because ReadPicture opens the same file by name.
        scratch.Close();
        return QX::FileSystem::GetAbsolutePath(SupplementalPreview::k_scratchName, QX::Location::ProgramData).string();
    }
    if (path.find(".mp4") != std::string::npos)
        return std::string();
    return path;
}
} // namespace

void SupplementalPreview::Next()
{
    SupplementalFileManager* slides = m_core ? m_core->GetSupplementalFileManager() : nullptr;
    if (!slides)
        return;
    const int n = static_cast<int>(ActiveFileCount(m_core));
    // There are n + 1 positions, one more than the files: with n = 3, index 2 goes to 3 and index
    // 3 wraps to 0.
    const int i = (slides->GetSlideIndex() + 1) % (n + 1);
    slides->SetSlideIndex(i, true);
    if (ImageRender* render = m_core->GetImageRender())
        render->HighlightSlide(i);
}

void SupplementalPreview::Previous()
{
    SupplementalFileManager* slides = m_core ? m_core->GetSupplementalFileManager() : nullptr;
    if (!slides)
        return;
    const int n = static_cast<int>(ActiveFileCount(m_core));
    // One step back without a negative operand: with n = 3, index 0 gives 3 % 4 = 3 and index 2
    // gives 5 % 4 = 1.
    const int i = (n + slides->GetSlideIndex()) % (n + 1);
    slides->SetSlideIndex(i, false);
    if (ImageRender* render = m_core->GetImageRender())
        render->HighlightSlide(i);
}

void SupplementalPreview::Refresh()
{
    m_isDirty = false;
    SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr;
    ImageRender* render = m_core ? m_core->GetImageRender() : nullptr;
    ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
    if (!library || !render || !scene)
        return;
    const SupplementalLibrary::PathList files = library->GetActiveFilesList();
    // The old panels go before the check for an empty list, so a folder without files leaves none
    // on the arc.
    for (const ImageRender::Entry& entry : render->GetDisplaysOfKind(k_group))
    {
        scene->RemoveObject(entry.second->GetInteractiveObject(), kSlidePanelGroup);
        render->RemoveDisplay(entry.second);
    }
    const size_t n = files.size();
    if (n == 0)
        return;
    // The texture objects stay while the number of files does.
    if (n != m_textures.size())
        ResetSlots(n);
    Core* core = m_core;
    for (size_t i = 0; i < n; ++i)
    {
        const std::string path = PicturePath(files[i]);
        // A video is skipped but still uses up its index, so the panels after it keep matching the
        // library's order.
        if (path.empty())
            continue;
        ReadPicture(path, i);
        const ImageDisplayPtr display = std::make_shared<ImageDisplay>();
        display->SetKind(k_group);
        display->SetTexture(m_textures[i], glm::vec2(m_sizes[i].first, m_sizes[i].second));
        display->CreateInteractiveObject(true);
        display->SetVisible(true);
        display->SetName(files[i].string());
        // A strong pointer in a callback that the panel's own object holds could keep the panel
        // alive after Refresh has removed it.
        const std::weak_ptr<ImageDisplay> weak = display;
        const int index = static_cast<int>(i);
        // A press is a grab released without turning the arc.
        display->GetInteractiveObject()->SetOnRelease([core, index, weak] {
            const ImageDisplayPtr panel = weak.lock();
            if (!panel || !panel->GetWasTap() || !panel->GetInteractiveObject()->m_enabled)
                return;
            if (SupplementalFileManager* slides = core->GetSupplementalFileManager())
                slides->SetSlideIndex(index, true);
            if (ImageRender* shown = core->GetImageRender())
                shown->ClearHighlights();
            panel->SetHighlighted(true);
        });
        scene->AddObject(display->GetInteractiveObject(), kSlidePanelGroup);
        render->AddDisplay(display);
    }
}

void SupplementalPreview::Build()
{
    // The panels Refresh makes replace any made before it, so the build only
    // starts the texture slots afresh.
    ResetSlots(ActiveFileCount(m_core));
    Refresh();
}
