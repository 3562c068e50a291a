#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menustates/actionmenustate.h"

class GUIElement;
class Raster;

// The main menu ("MainMenu.xml" in view 0): the projects of the volume
// library, or the presentations of the presentation library, in the
// library's virtual folders, as a list or a grid of thumbnails with an
// alphabet bar. One project opens at a press; in two-project selection a
// first and a second slot are filled and confirmed, and the second opens
// attached to the first. A project open already is left after a prompt
// that may save its visualisation settings. Main thread only; thumbnails
// are decoded (Base64 and picture) on the task pool, in list order by a
// few tasks at a time, and their completions only upload them.
class ORV_API MainMenuState : public ActionMenuState
{
public:
    enum class ItemKind : int32_t
    {
        DenseProject = 1,
        SparseProject = 2,
        Presentation = 3,
        Folder = 4,
        SyncedFolder = 5,
    };

    // One entry of the list, made afresh by every rebuild.
    struct ListItem
    {
        ItemKind kind = ItemKind::DenseProject;
        // The text shown, and the name and argument of the item's button.
        std::string name;
        // Projects: the project file; presentations: the file's full path;
        // folders: the folder's library path.
        std::string path;
        bool isSigned = false;
    };

    // Columns and pitch of the grid view for a usable width in points.
    struct GridLayout
    {
        int columns = 1;
        float pitch = 200.5f;
    };

    explicit MainMenuState(MenuStateMachine* machine);
    // Drops the thumbnails still on their way, then the templates.
    ~MainMenuState() override;

    void OnEnter() override;
    // Thumbnails still on their way are dropped.
    void OnExit() override;
    // Rebuilds when asked to (or when the grid's surface changed width),
    // then follows the scroll with the alphabet bar.
    void OnTick(float dt) override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return MAIN_MENU; }

    // --- the list --------------------------------------------------------------
    void RefreshScrollItems();
    void UpdateAlphabetHighlight();
    // The argument is a section key ("^", "#", "A", ...).
    void ScrollToLetter(const QX::BasicEvents::GUIAction& action);
    // Folders first, then by upper-cased name, ascending for direction 0.
    static bool CompareItems(int direction, const ListItem& a, const ListItem& b);
    static GridLayout ComputeGrid(float usableWidth);

    // --- folders, views, relocation --------------------------------------------
    void OnFolderAction(const QX::BasicEvents::GUIAction& action);
    void OnPreviousDir();
    void OnToggleGridView();
    void OnTogglePresentations();
    // Asks the file dialog for the new place of the named project's file.
    void OnRelocateProject(const QX::BasicEvents::GUIAction& action);

    // --- opening -----------------------------------------------------------------
    void OnToggleSelectMultiple();
    void OnProjectAction(const QX::BasicEvents::GUIAction& action);
    void OnConfirmSelection();
    void SaveSettingsAndOpen(std::string name);
    // Opens the bound project and, when attached is not empty, the attached
    // one, then shows the visualisation menu over them.
    void OpenProject(std::string name, std::string attached);

    // --- what the menu holds -------------------------------------------------------
    // The folder shown ('\'-separated library folder; empty for the root).
    const std::string& GetCurrentFolder() const;
    int GetSortDescending() const { return m_sortDescending; }
    bool IsRefreshRequested() const { return m_refreshRequested; }
    bool IsTwoVolumeMode() const { return m_twoVolumeMode; }
    bool IsSelectingFirst() const { return m_selectingFirst; }
    bool IsSelectingSecond() const { return m_selectingSecond; }
    const std::string& GetFirstProject() const { return m_firstProject; }
    const std::string& GetSecondProject() const { return m_secondProject; }
    const std::map<std::string, float>& GetLetterPositions() const { return m_letterPositions; }
    // The items of the last rebuild, in the order shown.
    const std::vector<ListItem>& GetShownItems() const { return m_shownItems; }
    // Names the list generations; a thumbnail of an older one is dropped.
    static uint64_t GetGenerationID() { return s_menuItemGenerationID; }
    // Thumbnail results dropped so far because their list was gone.
    static uint64_t GetDroppedThumbnails() { return s_droppedThumbnails; }

private:
    // Where the next item of a rebuilt list goes, and the fonts it is
    // labelled in.
    struct ItemLayout;
    // The rebuild's steps (RefreshScrollItems).
    // The folders, projects or presentations of the current folder, and the
    // library's thumbnails by project name.
    std::vector<ListItem> CollectItems(std::map<std::string, std::string>& thumbnails) const;
    // The item's element, its textures and thumbnail asked for; null for an
    // item that is not shown (the sample, a project whose file is gone).
    GUIElement* MakeItemElement(const ListItem& item, const ItemLayout& layout, Shader* shader,
                                const std::map<std::string, std::string>& thumbnails);
    // Places the element in the list or the grid and advances the layout.
    void PlaceItemElement(GUIElement* element, const ListItem& item, ItemLayout& layout);
    void BuildAlphabet(GUIElement* root, int font);
    void BindActions();
    void LoadFilterButtons();
    std::string& CurrentFolder();
    // The item's element of that name (its "Button") and its item tree.
    GUIElement* FindItemButton(const std::string& name) const;
    void MarkItem(GUIElement* button, int slot);
    void UnmarkItem(const std::string& name);
    // Swaps the two slots' marks, names and icon textures.
    void ExchangeSlots(GUIElement* button, GUIElement* firstButton);
    // The save-or-leave prompt; options 2 and 3 run the functions on this
    // menu while it is still on the stack.
    void AskBeforeLeaving(std::function<void(MainMenuState*)> leave,
                          std::function<void(MainMenuState*)> saveAndLeave);
    // Saves the open projects' settings; false when one did not save.
    bool SaveOpenProjects();
    // Decodes a project's thumbnail on the task pool; one that does not
    // decode is logged with why and leaves the placeholder.
    void QueueProjectThumbnail(GUIElement* thumbnail, const std::string& project, std::string text);
    // A new list generation: what the last list still waits for is dropped.
    void NextGeneration();
    void QueuePresentationThumbnail(GUIElement* thumbnail, const std::string& path);
    // The pictures of one list still to decode, and the tasks decoding them.
    struct ThumbnailBatch;
    // Decodes the batch's next picture and queues itself again while more wait.
    static void DecodeNextThumbnail(const std::shared_ptr<ThumbnailBatch>& batch, std::function<void()>& completion);
    // A project's picture as the pool's worker decoded it.
    struct DecodedThumbnail
    {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> pixels;
    };
    // picture: null when the text held no picture.
    static void ApplyProjectThumbnail(GUIElement* thumbnail, uint64_t generation,
                                      const std::shared_ptr<const DecodedThumbnail>& picture);
    static void ApplyPresentationThumbnail(GUIElement* thumbnail, uint64_t generation, const Raster& raster);

    std::string m_projectsFolder;
    std::string m_presentationsFolder;
    int32_t m_sortDescending = 0;
    bool m_refreshRequested = false;
    bool m_twoVolumeMode = false;
    bool m_selectingFirst = false;
    bool m_selectingSecond = false;
    std::map<std::string, float> m_letterPositions;
    float m_gridSurfaceWidth = -1.0f;
    std::unique_ptr<GUIElement> m_itemTemplate;
    std::unique_ptr<GUIElement> m_alphabetTemplate;
    std::string m_firstProject;
    std::string m_secondProject;
    std::vector<ListItem> m_shownItems;
    std::shared_ptr<ThumbnailBatch> m_thumbnails;

    // 64 bits: a narrower counter comes round again while an old
    // completion still waits, and a grid that is resized rebuilds every
    // tick.
    static uint64_t s_menuItemGenerationID;
    static uint64_t s_droppedThumbnails;
};
