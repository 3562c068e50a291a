// The main menu's list: gathering, filtering and sorting the library's
// entries and folders, laying them out as a list or a grid, thumbnails on
// the task pool, and the alphabet bar.
#include <algorithm>
#include <cctype>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>

#include <boost/filesystem/path.hpp>
#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/voxels/raster/raster.h"
#include "logging/logging.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "menustates/thumbnaildecoder.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "screensaver/screensaver.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;
using ItemKind = MainMenuState::ItemKind;
using ListItem = MainMenuState::ListItem;

constexpr float kListRow = 85.0f;
constexpr float kCell = 200.5f;
constexpr float kGridTop = 50.0f;
constexpr const char* kLabelColour = "<c#ffffff99>";
constexpr size_t kGridNameLength = 12;

// The components of a '\'-separated library folder, empty ones left out.
std::vector<std::string> Components(const std::string& folder)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= folder.size())
    {
        const size_t end = std::min(folder.find('\\', start), folder.size());
        if (end > start)
            parts.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> Components(const boost::filesystem::path& path)
{
    std::vector<std::string> parts;
    for (const boost::filesystem::path& part : path)
        if (!part.empty() && part != "/" && part != ".")
            parts.push_back(part.string());
    return parts;
}

// Whether the library folder lies directly in the shown one.
bool IsChildOf(const std::vector<std::string>& folder, const std::vector<std::string>& current)
{
    return !folder.empty() && std::equal(current.begin(), current.end(), folder.begin(), folder.end() - 1) &&
           folder.size() == current.size() + 1;
}

bool IsFolder(ItemKind kind)
{
    return kind == ItemKind::Folder || kind == ItemKind::SyncedFolder;
}

std::string UpperCased(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The first n characters of UTF-8 text, never cutting one in two.
std::string FirstCharacters(const std::string& text, size_t n)
{
    size_t end = 0;
    for (size_t count = 0; end < text.size() && count < n; ++count)
    {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

std::vector<std::string> SplitKeywords(const std::string& text)
{
    std::vector<std::string> keywords;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        keywords.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return keywords;
        start = comma + 1;
    }
}

const char* PlaceholderFor(ItemKind kind)
{
    switch (kind)
    {
        case ItemKind::Presentation: return "ovGuy.pvr";
        case ItemKind::Folder: return "folderClosed.pvr";
        case ItemKind::SyncedFolder: return "folderClosedSynced.pvr";
        default: return "defaultProjectThumbnail.pvr";
    }
}

void SetFirstTexture(GUIElement* element, const std::shared_ptr<QX::Texture>& texture)
{
    const std::shared_ptr<QX::Material>& material =
        element ? element->GetRenderProxy().GetMaterial() : std::shared_ptr<QX::Material>();
    if (!material || !texture)
        return;
    std::vector<std::shared_ptr<QX::Texture>>& textures = material->GetTextures();
    if (textures.empty())
        textures.push_back(texture);
    else
        textures.front() = texture;
}

void SetConstraints(GUIElement* element, std::initializer_list<std::pair<int32_t, float>> constraints, int32_t unit)
{
    if (!element)
        return;
    element->ClearConstraints();
    for (const auto& constraint : constraints)
        element->AddConstraint(constraint.first, unit, constraint.second);
}

void ChangeConstraint(GUIElement* element, int32_t kind, int32_t unit, float value)
{
    if (element)
        element->SetConstraint(kind, unit, value);
}

// Surface 0's width and height in points.
glm::vec2 SurfacePoints(MenuStateMachine* machine)
{
    VirtualDisplay* display = machine ? machine->GetVirtualDisplay() : nullptr;
    if (!display)
        return glm::vec2(0.0f);
    const GUILayoutContext surface = display->GetSurface(0);
    return glm::vec2(static_cast<float>(surface.widthPixels) * surface.pointsPerPixelX,
                     static_cast<float>(surface.heightPixels) * surface.pointsPerPixelY);
}
} // namespace

bool MainMenuState::CompareItems(int direction, const ListItem& a, const ListItem& b)
{
    const bool folderA = IsFolder(a.kind);
    const bool folderB = IsFolder(b.kind);
    if (folderA != folderB)
        return folderA;
    // std::string compares its bytes as unsigned char.
    const std::string upperA = UpperCased(a.name);
    const std::string upperB = UpperCased(b.name);
    return direction == 0 ? upperA < upperB : upperB < upperA;
}

MainMenuState::GridLayout MainMenuState::ComputeGrid(float usableWidth)
{
    GridLayout grid;
    grid.columns = std::max(1, static_cast<int>(usableWidth * 0.0049875313f));
    grid.pitch = grid.columns > 1
                     ? (usableWidth - static_cast<float>(grid.columns) * kCell) / static_cast<float>(grid.columns - 1) +
                           kCell
                     : kCell;
    return grid;
}

struct MainMenuState::ItemLayout
{
    bool grid = false;
    int mediumLarge = 0;
    int medium = 0;
    int heading = 0;
    GridLayout cells;
    float x = 0.0f;
    float y = 0.0f;
    float advance = kListRow;
    // The item's number in the list, from 1.
    int n = 1;
};

std::vector<MainMenuState::ListItem> MainMenuState::CollectItems(std::map<std::string, std::string>& thumbnails) const
{
    std::vector<ListItem> items;
    Core* core = GetCore();
    const std::vector<std::string> keywords = SplitKeywords(ConfigManager::GetStringVariable("exhibitModeKeywords"));
    const ScreenSaver* saver = core ? core->GetScreenSaver() : nullptr;
    const bool exhibit = saver && saver->GetIsExhibitMode();
    const bool presentations = ConfigManager::GetBoolVariable("showPresentationsInMainMenu");
    const std::string& folder = GetCurrentFolder();
    const std::vector<std::string> current = Components(folder);
    VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
    PresentationLibrary* presentationLibrary = core ? core->GetPresentationLibrary() : nullptr;
    if (presentations && presentationLibrary)
    {
        for (const boost::filesystem::path& path : presentationLibrary->GetFolders())
            if (IsChildOf(Components(path), current))
                items.push_back({ItemKind::Folder, path.filename().string(), path.string(), false});
        for (const PresentationLibrary::PresentationEntry& entry : presentationLibrary->GetEntries())
            if (Components(entry.parentPath) == current)
                items.push_back({ItemKind::Presentation, boost::filesystem::path(entry.fileName).stem().string(),
                                 (entry.parentPath / entry.fileName).string(), false});
    }
    else if (!presentations && library)
    {
        for (bool synced : {false, true})
            for (const std::string& path : library->GetFolders(synced))
            {
                const std::vector<std::string> parts = Components(path);
                if (IsChildOf(parts, current))
                    items.push_back({synced ? ItemKind::SyncedFolder : ItemKind::Folder, parts.back(), path, false});
            }
        for (VolumeLibrary::LibraryEntry& entry : library->GetLibraryEntries())
        {
            // Kept for the thumbnail requests without copying each entry (and
            // its picture) once more.
            thumbnails[entry.name] = std::move(entry.thumbnail);
            if (exhibit && std::none_of(keywords.begin(), keywords.end(), [&](const std::string& keyword) {
                    return entry.notes.find(keyword) != std::string::npos;
                }))
                continue;
            if (entry.displayPath != folder)
                continue;
            items.push_back({entry.type == VolumeLibrary::LibraryEntry::SPARSE ? ItemKind::SparseProject
                                                                                : ItemKind::DenseProject,
                             entry.name, entry.path, entry.isSigned == VolumeLibrary::LibraryEntry::SIGNED});
        }
    }
    return items;
}

GUIElement* MainMenuState::MakeItemElement(const ListItem& item, const ItemLayout& layout, Shader* shader,
                                           const std::map<std::string, std::string>& thumbnails)
{
    if ((item.kind == ItemKind::DenseProject || item.kind == ItemKind::SparseProject) &&
        !QX::FileSystem::IsFile(item.path, QX::Location::WorkingDir) &&
        !QX::FileSystem::IsDirectory(item.path, QX::Location::WorkingDir))
        return nullptr;
    Core* core = GetCore();
    VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
    PresentationLibrary* presentationLibrary = core ? core->GetPresentationLibrary() : nullptr;
    GUIElement* root = m_root.get();
    GUIElement* element = m_itemTemplate->Clone();
    GUIElement* thumbnail = element->FindElement("thumbnail");
    GUIButton* button = dynamic_cast<GUIButton*>(element->FindElement("Button"));
    // Every item's texture list is its own.
    if (thumbnail && shader)
        thumbnail->GetRenderProxy().SetMaterial(QX::MaterialManager::GetInstance()
                                                    ->CreateTemplate("AutoGenerated Material", shader)
                                                    ->CreateMaterial("AutoGenerated Material"));

    if (item.kind != ItemKind::Folder && item.kind != ItemKind::SyncedFolder && !item.name.empty())
    {
        const unsigned char first = static_cast<unsigned char>(item.name[0]);
        if (std::isdigit(first))
            m_letterPositions.emplace("#", layout.y);
        else if (first < 128)
            m_letterPositions.emplace(std::string(1, static_cast<char>(std::toupper(first))), layout.y);
    }

    const std::shared_ptr<QX::Texture> placeholder =
        QX::TextureManager::GetInstance()->GetTexture(PlaceholderFor(item.kind), true);
    if (button && item.kind == ItemKind::Presentation)
        button->SetAction("presentation_action");
    else if (button && IsFolder(item.kind))
        button->SetAction("folder_action");
    if (m_firstProject.empty())
        SetFirstTexture(Find(root, "FirstProjectIcon"), placeholder);
    if (m_secondProject.empty())
        SetFirstTexture(Find(root, "SecondProjectIcon"), placeholder);

    const auto known = thumbnails.find(item.name);
    std::string thumbnailText = known != thumbnails.end() ? known->second
                                : library                 ? library->GetEntry(item.name).thumbnail
                                                          : std::string();
    if (thumbnail && !thumbnailText.empty())
        QueueProjectThumbnail(thumbnail, item.name, std::move(thumbnailText));
    else if (thumbnail && item.kind == ItemKind::Presentation && presentationLibrary)
        QueuePresentationThumbnail(
            thumbnail,
            presentationLibrary->GetPathFromFilename(boost::filesystem::path(item.path).filename().string()).string());
    if (thumbnail && thumbnail->GetRenderProxy().GetMaterial() && placeholder)
        thumbnail->GetRenderProxy().GetMaterial()->GetTextures().push_back(placeholder);

    if (GUIElement* lock = element->FindElement("lock"))
        lock->m_visible = item.isSigned;
    return element;
}

void MainMenuState::PlaceItemElement(GUIElement* element, const ListItem& item, ItemLayout& layout)
{
    GUIElement* thumbnail = element->FindElement("thumbnail");
    GUIElement* container = element->FindElement("thumbnailContainer");
    GUIButton* button = dynamic_cast<GUIButton*>(element->FindElement("Button"));
    SetConstraints(element, {{GUI_CONSTRAINT_LEFT, 0.0f}}, GUI_UNIT_ABS);
    element->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, layout.y);
    element->AddConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_ABS, 0.0f);
    GUILabel* number = button ? dynamic_cast<GUILabel*>(button->FindElement("Number")) : nullptr;
    if (button)
        button->SetName(item.name);
    if (number)
        number->m_visible = false;
    GUILabel* label = dynamic_cast<GUILabel*>(element->FindElement("ButtonLabel"));
    if (!layout.grid)
    {
        if (label)
            label->SetTextAndFont(item.name, layout.mediumLarge, true);
        layout.y += kListRow;
    }
    else
    {
        ChangeConstraint(thumbnail, GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, 171.0f);
        ChangeConstraint(thumbnail, GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, 171.0f);
        ChangeConstraint(thumbnail, GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 2.0f);
        SetConstraints(container,
                       {{GUI_CONSTRAINT_WIDTH, 175.0f},
                        {GUI_CONSTRAINT_HEIGHT, 175.0f},
                        {GUI_CONSTRAINT_LEFT, 5.0f},
                        {GUI_CONSTRAINT_BOTTOM, 5.0f}},
                       GUI_UNIT_PT);
        SetConstraints(button,
                       {{GUI_CONSTRAINT_WIDTH, 180.0f},
                        {GUI_CONSTRAINT_HEIGHT, 180.0f},
                        {GUI_CONSTRAINT_TOP, 0.0f},
                        {GUI_CONSTRAINT_LEFT, layout.x}},
                       GUI_UNIT_PT);
        if (label)
        {
            ChangeConstraint(label, GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 0.0f);
            ChangeConstraint(label, GUI_CONSTRAINT_BOTTOM, GUI_UNIT_PT, -35.0f);
            label->m_alignment = 10;
            label->SetTextAndFont(FirstCharacters(item.name, kGridNameLength), layout.medium, true);
        }
        ChangeConstraint(element->FindElement("lock"), GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 2.0f);
        if (number)
        {
            number->ClearConstraints();
            number->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, 50.0f);
            number->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, 15.0f);
            number->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 5.0f);
            number->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 2.0f);
        }
        layout.x += layout.cells.pitch;
        if (layout.n % layout.cells.columns == 0)
        {
            layout.x = 0.0f;
            layout.y += layout.cells.pitch;
        }
    }

    if (m_twoVolumeMode && (item.name == m_firstProject || item.name == m_secondProject))
    {
        SetColour(container, Colour("Accent"));
        if (number)
        {
            number->m_visible = true;
            const char* slot = item.name == m_firstProject ? "1" : "2";
            if (layout.grid)
                number->SetTextAndFont(slot, layout.heading, true);
            else
                number->SetTextAndFlag(slot, true);
        }
    }
    if (button)
        button->SetArgument(item.name);
    if (GUIButton* relocate = dynamic_cast<GUIButton*>(element->FindElement("RelocateButton")))
    {
        relocate->SetArgument(item.name);
        relocate->m_visible = item.kind == ItemKind::DenseProject || item.kind == ItemKind::SparseProject;
    }
}

void MainMenuState::BuildAlphabet(GUIElement* root, int font)
{
    GUIElement* alphabet = Find(root, "AlphabetContent");
    if (!alphabet)
        return;
    alphabet->DeleteChildren();
    const auto addButton = [&](const std::string& key, float left, float top) {
        GUIElement* letter = m_alphabetTemplate->Clone();
        if (GUILabel* label = dynamic_cast<GUILabel*>(letter->FindElement("ButtonLabel")))
            label->SetTextAndFont(kLabelColour + key + "</c>", font, true);
        if (GUIButton* button = dynamic_cast<GUIButton*>(letter->FindElement("Button")))
        {
            button->SetArgument(key);
            button->SetName(key);
            button->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, left);
            button->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, top);
        }
        alphabet->AddChild(letter);
    };
    addButton("^", 2.0f, 1.4081633f);
    addButton("#", 6.0f, 1.4081633f);
    for (int i = 0; i < 26; ++i)
    {
        const int row = i / 2 + 1;
        addButton(std::string(1, static_cast<char>('A' + i)), i % 2 == 0 ? 2.0f : 6.0f,
                  static_cast<float>(row) * 35.0f * 0.20408164f + 0.40816328f + 1.0f);
    }
    if (QX::EventManager* events = IState::GetEventManager())
        alphabet->RegisterEvents(events, kFrontStateMask);
}

void MainMenuState::RefreshScrollItems()
{
    GUIElement* root = m_root.get();
    GUIScrollWindow* list = FindAs<GUIScrollWindow>(root, "ScrollList");
    if (!root || !list || !m_itemTemplate || !m_alphabetTemplate)
        return;
    list->DeleteChildren();
    m_letterPositions.clear();
    std::map<std::string, std::string> thumbnails;
    std::vector<ListItem> items = CollectItems(thumbnails);

    const std::string& folder = GetCurrentFolder();
    if (GUIElement* back = Find(root, "BackButton"))
        back->m_visible = !folder.empty();
    if (GUILabel* label = FindAs<GUILabel>(root, "CurrentDirLabel"))
        label->SetTextAndFlag(folder, true);

    const int direction = m_sortDescending;
    std::sort(items.begin(), items.end(),
              [direction](const ListItem& a, const ListItem& b) { return CompareItems(direction, a, b); });

    ItemLayout layout;
    layout.grid = ConfigManager::GetBoolVariable("useProjectGridView");
    TextEngine* text = TextEngine::GetInstance();
    layout.mediumLarge = text->GetFontStyleIndex("MediumLarge");
    layout.medium = text->GetFontStyleIndex("Medium");
    layout.heading = text->GetFontStyleIndex("Heading2");
    if (layout.grid)
    {
        const glm::vec2 surface = SurfacePoints(m_machine);
        layout.cells = ComputeGrid(surface.x - 0.2f * surface.x);
        layout.y = kGridTop;
        layout.advance = layout.cells.pitch;
    }
    GUIElement* templateThumbnail = m_itemTemplate->FindElement("thumbnail");
    const std::shared_ptr<QX::Material>& templateMaterial =
        templateThumbnail ? templateThumbnail->GetRenderProxy().GetMaterial() : std::shared_ptr<QX::Material>();
    Shader* shader = templateMaterial ? templateMaterial->GetShader() : nullptr;

    NextGeneration();
    std::cout << "menuItemGenerationID: " << s_menuItemGenerationID << " : " << s_menuItemGenerationID << std::endl;
    const std::string sample = QX::FileSystem::GetAbsolutePath("MouseLight.orv", QX::Location::ProgramData).string();

    m_shownItems.clear();
    for (const ListItem& item : items)
    {
        if (item.path == sample)
            continue;
        GUIElement* element = MakeItemElement(item, layout, shader, thumbnails);
        if (!element)
            continue;
        PlaceItemElement(element, item, layout);
        list->AddChild(element);
        m_shownItems.push_back(item);
        ++layout.n;
    }

    if (layout.grid)
    {
        VirtualDisplay* display = m_machine->GetVirtualDisplay();
        const GUILayoutContext context = display ? display->GetSurface(0) : GUILayoutContext();
        const float k = static_cast<float>(static_cast<int>(
            (0.8f * static_cast<float>(context.heightPixels) - 25.0f) * context.pointsPerPixelY));
        list->SetInternalLength(std::max(0.0f, layout.y + layout.advance - k / 2.0f));
        // The grid does not snap.
        list->SetSnapSpacing(1.1754944e-38f);
    }
    else
    {
        list->SetInternalLength(layout.y);
        list->SetSnapSpacing(kListRow);
    }
    if (QX::EventManager* events = IState::GetEventManager())
        root->RegisterEvents(events, kFrontStateMask);
    BuildAlphabet(root, layout.medium);
    m_letterPositions.emplace("^", 0.0f);
}

// --- thumbnails ----------------------------------------------------------------------------

struct MainMenuState::ThumbnailBatch
{
    uint64_t generation = 0;
    std::mutex mutex;
    struct Picture
    {
        GUIElement* thumbnail = nullptr;
        std::string project;
        std::string text;
    };
    std::deque<Picture> waiting;
    // Tasks of this batch queued or running.
    int tasks = 0;
};

void MainMenuState::NextGeneration()
{
    ++s_menuItemGenerationID;
    if (!m_thumbnails)
        return;
    // Pictures not yet taken are never decoded; those on a worker are
    // dropped by their completion.
    std::lock_guard<std::mutex> lock(m_thumbnails->mutex);
    s_droppedThumbnails += m_thumbnails->waiting.size();
    m_thumbnails->waiting.clear();
    m_thumbnails.reset();
}

void MainMenuState::QueueProjectThumbnail(GUIElement* thumbnail, const std::string& project, std::string text)
{
    // Decoded on the workers, the main thread only uploads. A list of a
    // thousand pictures is decoded by a few tasks at a time, in list order:
    // the uploads take a few a frame anyway, and a thousand decodes at once
    // would take every worker and core while the frames go on, and hold up
    // every task queued behind them.
    if (!m_thumbnails)
    {
        m_thumbnails = std::make_shared<ThumbnailBatch>();
        m_thumbnails->generation = s_menuItemGenerationID;
    }
    const size_t workers = TaskManager::GetInstance()->GetThreadIds().size();
    const int most = static_cast<int>(std::max<size_t>(1, workers / 4));
    std::shared_ptr<ThumbnailBatch> batch = m_thumbnails;
    {
        std::lock_guard<std::mutex> lock(batch->mutex);
        batch->waiting.push_back({thumbnail, project, std::move(text)});
        if (batch->tasks >= most)
            return;
        ++batch->tasks;
    }
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [batch](std::function<void()>& completion) { DecodeNextThumbnail(batch, completion); }));
}

void MainMenuState::DecodeNextThumbnail(const std::shared_ptr<ThumbnailBatch>& batch,
                                        std::function<void()>& completion)
{
    ThumbnailBatch::Picture next;
    {
        std::lock_guard<std::mutex> lock(batch->mutex);
        if (batch->waiting.empty())
        {
            --batch->tasks;
            return;
        }
        next = std::move(batch->waiting.front());
        batch->waiting.pop_front();
    }
    auto picture = std::make_shared<DecodedThumbnail>();
    std::string why;
    if (!ThumbnailDecoder::DecodeRGBA(Base64Decode(next.text), picture->width, picture->height, picture->pixels,
                                      ThumbnailDecoder::kMaxSide, &why))
    {
        Print(PRINT_WARNING, "The thumbnail of project \"%s\" is not shown: %s", next.project.c_str(), why.c_str());
        picture.reset();
    }
    GUIElement* thumbnail = next.thumbnail;
    const uint64_t generation = batch->generation;
    completion = [thumbnail, generation, picture] { ApplyProjectThumbnail(thumbnail, generation, picture); };
    {
        std::lock_guard<std::mutex> lock(batch->mutex);
        if (batch->waiting.empty())
        {
            --batch->tasks;
            return;
        }
    }
    // At the back: work queued meanwhile goes first.
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [batch](std::function<void()>& done) { DecodeNextThumbnail(batch, done); }));
}

void MainMenuState::ApplyProjectThumbnail(GUIElement* thumbnail, uint64_t generation,
                                          const std::shared_ptr<const DecodedThumbnail>& picture)
{
    // A newer list (or none) stands where this item stood.
    if (generation != s_menuItemGenerationID)
    {
        ++s_droppedThumbnails;
        return;
    }
    if (!picture)
        return;
    if (std::shared_ptr<QX::Texture> texture =
            ThumbnailDecoder::TextureFromRGBA(picture->width, picture->height, picture->pixels))
        SetFirstTexture(thumbnail, texture);
}

void MainMenuState::QueuePresentationThumbnail(GUIElement* thumbnail, const std::string& path)
{
    const uint64_t generation = s_menuItemGenerationID;
    MainMenuState* state = this;
    TaskManager::GetInstance()->AddTask(
        new TaskManager::Task([thumbnail, path, generation, state](std::function<void()>& completion) {
            completion = [thumbnail, path, generation, state] {
                if (generation != s_menuItemGenerationID)
                {
                    ++s_droppedThumbnails;
                    return;
                }
                Core* core = state->GetCore();
                PresentationLibrary* presentations = core ? core->GetPresentationLibrary() : nullptr;
                if (presentations)
                    ApplyPresentationThumbnail(thumbnail, generation, presentations->GetThumbnailImage(path));
            };
        }));
}

void MainMenuState::ApplyPresentationThumbnail(GUIElement* thumbnail, uint64_t generation, const Raster& raster)
{
    if (generation != s_menuItemGenerationID || !raster.Valid())
        return;
    // Stored top row first, as the sprites show it.
    const std::shared_ptr<QX::Texture> texture = ThumbnailDecoder::TextureFromRGBRaster(raster, false);
    if (!texture)
        return;
    SetFirstTexture(thumbnail, texture);
}

// --- the alphabet bar ------------------------------------------------------------------------

void MainMenuState::ScrollToLetter(const QX::BasicEvents::GUIAction& action)
{
    GUIScrollWindow* list = FindAs<GUIScrollWindow>(m_root.get(), "ScrollList");
    const float height = SurfacePoints(m_machine).y;
    if (!list || height <= 0.0f)
        return;
    const std::string& key = action.m_argument;
    const auto found = m_letterPositions.find(key);
    if (found != m_letterPositions.end())
    {
        list->SetScrollOffset(2.0f * found->second / height);
        return;
    }
    if (key == "^" || key == "#")
    {
        list->SetScrollOffset(0.0f);
        return;
    }
    const signed char first = key.empty() ? 0 : static_cast<signed char>(key[0]);
    std::string target;
    bool chosen = false;
    for (const auto& entry : m_letterPositions)
        if (!entry.first.empty() && static_cast<signed char>(entry.first[0]) > first)
        {
            target = entry.first;
            chosen = true;
            break;
        }
    if (!chosen)
    {
        int bound = 0;
        for (const auto& entry : m_letterPositions)
            if (entry.second > static_cast<float>(bound))
            {
                target = entry.first;
                bound = static_cast<int>(entry.second);
            }
    }
    list->SetScrollOffset(2.0f * m_letterPositions[target] / height);
}

void MainMenuState::UpdateAlphabetHighlight()
{
    GUIElement* root = m_root.get();
    GUIScrollWindow* list = FindAs<GUIScrollWindow>(root, "ScrollList");
    if (!list || m_letterPositions.empty())
        return;
    const float s = list->GetScrollOffset() * SurfacePoints(m_machine).y / 2.0f;
    std::string current;
    for (auto p = m_letterPositions.begin(); p != m_letterPositions.end(); ++p)
    {
        const auto q = std::next(p);
        if (q == m_letterPositions.end())
        {
            current = p->first;
            break;
        }
        if (m_sortDescending == 0 && p->second - 1.0f <= s && s <= q->second - 1.0f)
        {
            current = p->first;
            break;
        }
        if (m_sortDescending != 0 && s <= p->second - 1.0f && s >= q->second - 1.0f)
        {
            current = q->first;
            break;
        }
    }
    const int medium = TextEngine::GetInstance()->GetFontStyleIndex("Medium");
    GUIElement* alphabet = Find(root, "AlphabetContent");
    for (const auto& entry : m_letterPositions)
        if (GUIElement* button = Find(alphabet, entry.first))
        {
            const std::string text = entry.first == current ? "<b>" + current + "</b>"
                                                            : kLabelColour + entry.first + "</c>";
            GUILabel* label = FindAs<GUILabel>(button, "ButtonLabel");
            // Every tick: a label is laid out again only when it changes.
            if (label && (label->m_text != text || label->m_fontStyle != medium))
                label->SetTextAndFont(text, medium, true);
        }
}
