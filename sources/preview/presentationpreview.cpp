#include "preview/presentationpreview.h"

#include <glm/vec2.hpp>

#include "engine/core.h"
#include "foundation/voxels/raster/raster.h"
#include "interactiveobject/objectscene.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationfile/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "studio/imagedisplay.h"
#include "studio/imagerender.h"

namespace
{
const char* const kPresentationPanelGroup = "Default";
} // namespace

void PresentationPreview::Refresh()
{
    m_isDirty = false;
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    ImageRender* render = m_core ? m_core->GetImageRender() : nullptr;
    ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
    if (!presentations || !render || !scene)
        return;
    const PresentationFile presentation = presentations->GetCurrentPresentation();
    const std::vector<PresentationFile::Narration>& items = presentation.narrations;
    // Only this preview's own panels go: while it refreshes they are the
    // shown ones, and the slides' panels stay when it builds beside them.
    for (const ImageRender::Entry& entry : render->GetDisplaysOfKind(k_group))
    {
        scene->RemoveObject(entry.second->GetInteractiveObject(), kPresentationPanelGroup);
        render->RemoveDisplay(entry.second);
    }
    const size_t n = items.size();
    if (n == 0)
        return;
    ResetSlots(n);
    const std::shared_ptr<QX::Texture> fallback =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
    Core* core = m_core;
    const std::string title = presentation.header.title;
    for (size_t j = 0; j < n; ++j)
    {
        // A record larger than its file, or of another type, reads as none.
        const Raster thumbnail = items[j].GetRaster();
        if (thumbnail.Valid() && UploadRaster(thumbnail.MirrorY(), *m_textures[j]))
        {
            m_sizes[j] = Size(160.0f, 90.0f);
        }
        else
        {
            m_textures[j] = fallback;
            m_sizes[j] = Size(106.0f, 106.0f);
        }
        const ImageDisplayPtr display = std::make_shared<ImageDisplay>();
        display->SetKind(k_group);
        display->SetTexture(m_textures[j], glm::vec2(m_sizes[j].first, m_sizes[j].second));
        display->CreateInteractiveObject(true);
        display->SetVisible(true);
        const std::weak_ptr<ImageDisplay> weak = display;
        const int index = static_cast<int>(j);
        display->GetInteractiveObject()->SetOnRelease([core, weak, title, index] {
            const ImageDisplayPtr panel = weak.lock();
            if (!panel || !panel->GetWasTap() || !panel->GetInteractiveObject()->m_enabled)
                return;
            if (NarrationPlayer* player = core->GetNarrationPlayer())
                player->StopPlaying();
            if (PresentationManager* manager = core->GetPresentationManager())
            {
                manager->StopPlaying(false);
                manager->PlayPresentation(title, index);
            }
        });
        scene->AddObject(display->GetInteractiveObject(), kPresentationPanelGroup);
        render->AddDisplay(display);
    }
}
