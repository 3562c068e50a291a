/*
 * Builds the label tool's panel with one row for each available label and carries out the actions
 * its widgets send. Update watches the LabelManager's pair of dirty flags, one for each hand, and
 * rebuilds the panel when its own hand's flag is set; selecting or deleting a row sets both, so
 * the other hand's panel follows. Rows carry their list index as a text argument, which is parsed
 * and checked against the current list before use. Prompts answered later capture the core and
 * look the project up again.
 */
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/tool.h"
#include "virtualdisplay/confirmationprompt.h"

namespace
{
constexpr uint64_t kPrimaryMask = 8;
constexpr uint64_t kSecondaryMask = 16;
constexpr int kPanelDPI = 72;

// The start of the last UTF-8 character.
size_t LastCharacterStart(const std::string& text)
{
    // Needs a non-empty text, as size() - 1 would wrap around otherwise. Bytes of the form
    // 10xxxxxx continue a character and are stepped over: in "aé" (61 C3 A9) the search goes from
    // A9 to C3 and returns 1.
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u)
        --i;
    return i;
}

void SetArgument(GUIElement* element, const std::string& argument)
{
    // A null element or one that is not a button is ignored.
    if (GUIButton* button = dynamic_cast<GUIButton*>(element))
        button->SetArgument(argument);
}

LabelManager* LabelsOf(VoxelProject* project)
{
    return project ? project->GetLabelManager() : nullptr;
}
} // namespace

LabelToolMenuHandler::LabelToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    // Loaded once and cloned for each row. If it is null, the list stays empty.
    m_itemTemplate.reset(GUILoader::GetInstance()->LoadDOC("LabelItemTemplate.xml"));
    GUILoader::KeepOwnPosition(m_itemTemplate.get());
}

LabelToolMenuHandler::~LabelToolMenuHandler() = default;

bool LabelToolMenuHandler::IsPrimaryHand() const
{
    return m_tool && m_tool->IsPrimary();
}

// Accepts leading spaces, a sign and trailing text: " 12abc" gives 12 and "-3" gives -3, so
// callers check the range themselves. On false, index is left untouched.
bool LabelToolMenuHandler::ParseIndex(const std::string& argument, int& index)
{
    const char* begin = argument.c_str();
    const char* p = begin;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    // Without this test strtol would turn a text with no digits into 0, which is a valid row.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    // strtol sets errno only on failure, so an old value has to be cleared first. The INT limits
    // matter where long is wider than int.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    index = static_cast<int>(value);
    return true;
}

std::string LabelToolMenuHandler::ListedText(const std::string& text,
                                             const std::function<int(const std::string&)>& measure)
{
    std::string line;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A "\r\n" pair becomes one space to keep the text on one line; a lone "\r" or "\n" is
        // copied as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            line += ' ';
            ++i;
        }
        else
        {
            line += text[i];
        }
    }
    bool cut = false;
    // Removes whole characters from the end until the text fits, so no UTF-8 sequence is split.
    // The empty check also guards LastCharacterStart. The dots are added afterwards and are not
    // measured.
    while (!line.empty() && measure(line) > kMaxTextWidth)
    {
        line.erase(LastCharacterStart(line));
        cut = true;
    }
    return cut ? line + "..." : line;
}

GUIElement* LabelToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("LabelToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    // Before the list is built: its items have a "label_text" of their own.
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // Without a core or torch mode, the help text is shown and the add button is switched off.
    if (!core || !core->GetTorchMode())
    {
        if (GUILabel* help = dynamic_cast<GUILabel*>(m_menuRoot->FindElement("label_text")))
            help->SetTextAndFlag(kHelpText, true);
        if (GUIElement* add = m_menuRoot->FindElement("add_label_button"))
            add->SetActive(false);
    }
    // Filled at once, because this hand's dirty flag may already be clear.
    RefreshMenu();
    return m_menuRoot;
}

void LabelToolMenuHandler::RefreshMenu()
{
    BuildLabelList();
    // The radial menu changes the same setting, so the check box is read back from it on each
    // refresh.
    if (GUICheckBox* check = dynamic_cast<GUICheckBox*>(m_menuRoot ? m_menuRoot->FindElement("check_showLabels")
                                                                   : nullptr))
        check->SetChecked(ConfigManager::GetBoolVariable(LabelToolLogic::kShowLabels));
}

void LabelToolMenuHandler::BuildLabelList()
{
    GUIElement* found = m_menuRoot ? m_menuRoot->FindElement("labels_list_container") : nullptr;
    if (!found)
        return;
    // Rows are unregistered before they are deleted, so that no events reach freed elements. This
    // comes before the project check, so a closed project leaves an empty list.
    found->ForEachChild([](GUIElement* child) { child->UnregisterEvents(); });
    found->DeleteChildren();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    LabelManager* labels = LabelsOf(core ? core->GetCurrentProject() : nullptr);
    if (!labels || !m_itemTemplate)
        return;
    const std::vector<std::string> available = labels->GetAvailableLabels();
    TextEngine* engine = TextEngine::GetInstance();
    const auto measure = [engine](const std::string& text) {
        return engine->GetTextSize(text, glm::ivec4(255), 0).x;
    };
    // Measured as the panel draws, not at the DPI the last drawing left.
    const glm::ivec2 dpi = engine->GetDPI();
    engine->SetDPI(kPanelDPI, kPanelDPI);
    const glm::vec4 marked = GUILoader::GetInstance()->GetColorVariable("Background");
    QX::EventManager* events = core->GetEventManager();
    for (size_t i = 0; i < available.size(); ++i)
    {
        // The row's position in the list, carried by both the select and the delete button; it
        // stays right only until the list changes, hence the rebuild.
        const std::string number = std::to_string(i);
        GUIElement* item = m_itemTemplate->Clone();
        item->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, static_cast<float>(i) * kItemSpacing);
        GUIElement* root = item->FindElement("item_root");
        SetArgument(root, number);
        if (GUILabel* text = dynamic_cast<GUILabel*>(item->FindElement("label_text")))
            text->SetTextAndFlag(ListedText(available[i], measure), true);
        SetArgument(item->FindElement("delete_item"), number);
        if (root)
        {
            if (static_cast<int32_t>(i) == labels->GetCurrentLabelIndex())
                root->GetRenderProxy().SetColor(marked);
            // Renamed once the lookups in this clone are done, so each row's root has its own
            // name: row 2 becomes "item_root_2".
            root->SetName("item_root_" + number);
        }
        if (events)
            item->RegisterEvents(events, IsPrimaryHand() ? kPrimaryMask : kSecondaryMask);
        found->AddChild(item);
    }
    // The text engine is shared, so the old DPI is put back. An early return added to the loop
    // above would skip this.
    engine->SetDPI(dpi.x, dpi.y);
    if (GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(found))
    {
        // The scroll length covers every row, and snapping by one row's spacing stops the list on
        // whole rows.
        list->SetInternalLength(static_cast<float>(available.size()) * kItemSpacing);
        list->SetSnapSpacing(kItemSpacing);
    }
}

void LabelToolMenuHandler::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    LabelManager* labels = LabelsOf(core ? core->GetCurrentProject() : nullptr);
    if (!labels)
        return;
    const bool primary = IsPrimaryHand();
    const std::pair<bool, bool> dirty = labels->GetAreMenusDirty();
    if (!(primary ? dirty.first : dirty.second))
        return;
    RefreshMenu();
    // Read again after the refresh and changed only for this hand, so a flag still waiting for the
    // other hand is kept.
    std::pair<bool, bool> now = labels->GetAreMenusDirty();
    (primary ? now.first : now.second) = false;
    labels->SetAreMenusDirty(now);
}

void LabelToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    // Handled before the project lookup, so the setting can be changed with no project open.
    if (action == LabelToolLogic::kShowLabels)
    {
        ConfigManager::SetBoolVariable(LabelToolLogic::kShowLabels, event.m_isChecked);
        return;
    }
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    LabelManager* labels = LabelsOf(project);
    if (!labels)
        return;
    if (action == "clear_labels")
    {
        MenuStateMachine* menus = core->GetMenuStateMachine();
        if (menus)
            menus->ShowPrompt(
                "All placed labels will be deleted from the Orvane project.", "Delete all labels?", "Cancel",
                "Delete", "", [] {},
                [core] {
                    // The project is looked up when the prompt is answered, as it may have changed
                    // since.
                    if (LabelManager* current = LabelsOf(core->GetCurrentProject()))
                        current->ClearLabels();
                },
                nullptr);
    }
    else if (action == "select_label")
    {
        int index = 0;
        // The list may have shrunk since the row was built. Negative values are refused before the
        // cast, which would turn them into huge indexes.
        if (!ParseIndex(event.m_argument, index) || index < 0 ||
            static_cast<size_t>(index) >= labels->GetAvailableLabelsSize())
            return;
        labels->SetCurrentLabelIndex(index);
        // Both hands' lists are rebuilt to move the highlight.
        labels->SetAreMenusDirty({true, true});
    }
    else if (action == "delete_label")
    {
        ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
        if (!prompt)
            return;
        // The event is only a reference, so a copy is kept for when the prompt is answered.
        const QX::BasicEvents::GUIAction copy = event;
        prompt->SetOption1Text("Delete");
        prompt->SetOption1([copy, core] { DeleteListedLabel(copy, core); });
        prompt->SetOption2Text("Cancel");
        prompt->SetOption2([] {});
        prompt->SetTitleAndLabel("This will also delete all placed copies of this label.", "Delete this label?");
        prompt->Show();
    }
    else if (action == "add_label")
    {
        LabelToolLogic::ShowDictationPrompt(core);
    }
}

void LabelToolMenuHandler::DeleteListedLabel(const QX::BasicEvents::GUIAction& event, Core* core)
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    LabelManager* labels = LabelsOf(project);
    int index = 0;
    if (!labels || !ParseIndex(event.m_argument, index))
        return;
    // The index is resolved against the list as it is at confirmation, and one out of range
    // deletes nothing.
    const std::vector<std::string> available = labels->GetAvailableLabels();
    if (index < 0 || static_cast<size_t>(index) >= available.size())
        return;
    ProjectIO::Project file = project->GetProjectFile();
    file.DeleteLabel(file.GetCurrentExperiment(), available[static_cast<size_t>(index)]);
    // Read before the reload, because the correction below needs the selection as it was before
    // the deletion.
    const int32_t current = labels->GetCurrentLabelIndex();
    labels->LoadLabelsFromDB();
    // Entries after the deleted one move up by one. With 4 selected, deleting 2 makes the
    // selection 3, which is still the same label; deleting 4 or a later entry needs no shift.
    if (index < current)
        labels->SetCurrentLabelIndex(current - 1);
    labels->SetAreMenusDirty({true, true});
}
