#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "toolchain/toolmenuhandler.h"

class Core;
class NarrationPlayer;

// The narrator tool's menu: the narration library's scenes (narrations and
// learning modules) and the presentation library's narrations with their
// folders, the player's buttons, the volume and the filter to the opened
// projects. Each row carries the library path of what it shows, so delete
// and rename act on that file only. The highlighted name and the per-hand
// flags are the narration player's; the selection flags are shared by both
// hands' handlers. The list is rebuilt only when this hand's menus-dirty
// flag is set. Main thread.
class ORV_API NarratorToolMenuHandler : public ToolMenuHandler
{
public:
    static constexpr float kRowPitch = 85.0f;

    explicit NarratorToolMenuHandler(Tool* tool);
    ~NarratorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }

    static bool IsPresentationSelected() { return s_isPresentationSelected; }
    static bool IsLearningModuleSelected() { return s_isLearningModuleSelected; }
    static bool IsFilteringOpenedProjects() { return s_filterOpenedProjects; }
    // The selection and filter flags back to their start (a new program run).
    static void ResetSharedState();
    // Every backslash, '/', ':', '*', '?', '"', '<', '>', '|' and '.' gone.
    static std::string RemoveInvalidNameCharacters(std::string name);
    // The player state's text for "state_description".
    static const char* StateDescription(int state);
    // The learning module at that library path (or of that name, without
    // ".ova") runs.
    static void RunLearningModule(Core* core, const std::string& nameOrPath);
    // The highlighted narration or learning module as the player and the
    // module state take it: the row's library path, or the bare name when
    // no row gave one.
    static std::string HighlightedNarration(const std::string& highlightedName);
    // Case-insensitive order: lower-cased, then bytewise; a prefix first.
    static bool LessIgnoringCase(const std::string& a, const std::string& b);

    void RebuildRecordingList();
    // The accepted voice prompt's text renames the row's file.
    void RenameRecording(const std::string& libraryPath);
    // The highlighted row's file goes.
    void DeleteHighlighted();

    const boost::filesystem::path& GetNarrationFolder() const { return m_narrationFolder; }
    const boost::filesystem::path& GetPresentationFolder() const { return m_presentationFolder; }
    // How often the list was rebuilt.
    uint64_t GetRebuildCount() const { return m_rebuilds; }

private:
    NarrationPlayer* Player() const;
    bool IsOwnHandDirty() const;
    void ClearOwnHandDirty();
    void MarkDirty() const;
    void Highlight(const std::string& name, const std::string& libraryPath = std::string());
    void SetButtons(bool canPlay, bool playing, bool capture, bool remove, bool trim);
    void SetStateText(int state);
    void ShowBackButton(bool shown);
    void ScrollToTop();
    void ShowVolume(float gain);
    GUIElement* Find(const char* name) const;
    // A clone of the row template at top y, named after what it stands for.
    GUIElement* NewRow(const std::string& name, float y) const;
    void AddNarrationRows(float& y);
    void AddPresentationRows(float& y);

    std::unique_ptr<GUIElement> m_buttonTemplate;
    bool m_hadProject = false;
    bool m_narrationRootExpanded = true;
    bool m_presentationRootExpanded = true;
    boost::filesystem::path m_narrationFolder = "narration";
    boost::filesystem::path m_presentationFolder;
    int m_previousState = 0;
    bool m_wasGuest = false;
    uint64_t m_rebuilds = 0;

    static bool s_filterOpenedProjects;
    static bool s_isPresentationSelected;
    static bool s_isLearningModuleSelected;
    // The library path of the highlighted narration row; empty when the
    // name came from elsewhere (then the first file of that name is meant).
    static std::string s_highlightedPath;
};
