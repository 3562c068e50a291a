/*
 * Lists the variables of the current data source, puts them on the plot's four slots and steps
 * between sources. CreateMenu loads the menu and fills the list; OnEvent passes a click to
 * ChangeAxis or ChangeSource, which alter the state and hand the plot to Publish. Publish sends it
 * to the multiplayer client, rebuilds it and raises the plot's two tool flags, one per hand. Those
 * flags link the two hands' menus: Update acts on its own hand's flag, refreshes or refills the
 * list, then lowers that flag.
 */
#include "toolchain/components/multivariatedata/multivariatedatatoolmenuhandler.h"

#include <algorithm>
#include <vector>

#include "engine/core.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/tool.h"

// Named: the unity build puts several tools in one translation unit.
namespace mvdmenu
{
constexpr const char* kMenuFile = "MultivariateDataToolMenu.xml";
constexpr const char* kItemFile = "MultivariateDataItemTemplate.xml";
constexpr const char* kList = "variables_scrollwindow";
constexpr const char* kSourceLabel = "label_source";
constexpr const char* kRadio = "radio_button";
constexpr const char* kGroup = "Default";
constexpr const char* kVariablePrefix = "var_";
constexpr uint64_t kPrimaryMask = 8;
constexpr uint64_t kSecondaryMask = 16;
constexpr int kSlots = 4;

std::shared_ptr<MVD::Visualization> PlotOf(VoxelProject* project, int source)
{
    // A source missing from the map gets an empty entry from the index operator, so callers must
    // expect null even with a project.
    return project ? project->GetMultivariateDataMap()[static_cast<MVD::DataSource>(source)] : nullptr;
}

// 1 + the first slot (x, y, z, colour) showing a variable of that name, 0
// for none.
int Selection(const MVD::Visualization& plot, const glm::ivec4& axes, const std::string& name)
{
    const std::vector<MVD::VariablePtr>& variables = plot.GetDataSet().variables;
    for (int slot = 0; slot < kSlots; ++slot)
    {
        // An index of -1 marks an empty slot, and one past the end is skipped too. With axes (2,
        // 0, -1, -1), the name of variable 2 gives 1, that of variable 0 gives 2, and that of
        // variable 1 gives 0. A variable on two slots reports the lower one.
        const int index = axes[slot];
        if (index >= 0 && index < static_cast<int>(variables.size()) && variables[index] &&
            variables[index]->GetName() == name)
            return slot + 1;
    }
    return 0;
}

GUIRadioButton* RadioOf(GUIElement* item)
{
    return item ? dynamic_cast<GUIRadioButton*>(item->FindElement(kRadio)) : nullptr;
}

// The list's item named after the variable (its root carries the name).
GUIElement* ItemNamed(GUIElement* list, const std::string& name)
{
    if (!list)
        return nullptr;
    for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
        if (child->GetName() == name)
            return child.get();
    return nullptr;
}

void SetText(GUIElement* element, const std::string& text)
{
    // The cast yields null for a missing element as well as for one that is not a label, so
    // callers can pass a FindElement result unchecked.
    if (GUILabel* label = dynamic_cast<GUILabel*>(element))
        label->SetTextAndFlag(text, true);
}
} // namespace mvdmenu

MultivariateDataToolMenuHandler::MultivariateDataToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MultivariateDataToolMenuHandler::~MultivariateDataToolMenuHandler() = default;

std::string MultivariateDataToolMenuHandler::SourceLabel(int source, bool building)
{
    // The number may come straight from the project, so a value outside the four sources gives an
    // empty label.
    switch (source)
    {
    case MVD::NONE:
        return "None";
    case MVD::ANNOTATION:
        return "Annotation";
    case MVD::MASK_STATISTICS:
        return "Mask Statistics";
    case MVD::MASKS_ANNOTATIONS:
        return building ? "Masks Annotations" : "Mask Annotation";
    default:
        return "";
    }
}

bool MultivariateDataToolMenuHandler::IsPrimaryHand() const
{
    return m_tool && m_tool->IsPrimary();
}

VoxelProject* MultivariateDataToolMenuHandler::BoundProject() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

void MultivariateDataToolMenuHandler::SetSourceLabel(const std::string& text)
{
    GUILabel* label = m_menuRoot ? dynamic_cast<GUILabel*>(m_menuRoot->FindElement(mvdmenu::kSourceLabel)) : nullptr;
    // Comparing first keeps Update, which passes an empty text on each call without a project,
    // from setting the label again and again.
    if (label && label->m_text != text)
        label->SetTextAndFlag(text, true);
}

GUIElement* MultivariateDataToolMenuHandler::CreateMenu()
{
    // Stored before anything else, because SetSourceLabel and FillVariableList find their elements
    // through m_menuRoot.
    m_menuRoot = GUILoader::GetInstance()->LoadDOC(mvdmenu::kMenuFile);
    if (!m_menuRoot)
        return nullptr;
    if (!m_menuRoot->FindElement(mvdmenu::kSourceLabel))
        Print(PRINT_WARNING, "%s has no label \"%s\"; the source is not shown.", mvdmenu::kMenuFile, mvdmenu::kSourceLabel);
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
    {
        SetSourceLabel("");
        return m_menuRoot;
    }
    SetSourceLabel(SourceLabel(project->GetCurrentMultivariateDataSource(), true));
    FillVariableList();
    return m_menuRoot;
}

void MultivariateDataToolMenuHandler::ClearList()
{
    GUIElement* list = m_menuRoot ? m_menuRoot->FindElement(mvdmenu::kList) : nullptr;
    if (!list || list->GetChildren().empty())
        return;
    // The rows were registered with the event manager in FillVariableList, so they are
    // unregistered while they still exist; after DeleteChildren there is nothing left to call.
    list->ForEachChild([](GUIElement* child) { child->UnregisterEvents(); });
    list->DeleteChildren();
    if (GUIScrollWindow* window = dynamic_cast<GUIScrollWindow*>(list))
        window->SetInternalLength(0.0f);
}

void MultivariateDataToolMenuHandler::FillVariableList()
{
    GUIScrollWindow* list = m_menuRoot ? dynamic_cast<GUIScrollWindow*>(m_menuRoot->FindElement(mvdmenu::kList)) : nullptr;
    if (!list)
    {
        Print(PRINT_WARNING, "%s has no scroll window \"%s\"; the variables are not listed.", mvdmenu::kMenuFile, mvdmenu::kList);
        return;
    }
    // Emptied before the checks below, so that a missing project, plot or variable leaves an empty
    // list and not the previous source's rows.
    ClearList();
    VoxelProject* project = BoundProject();
    if (!project)
        return;
    const int source = project->GetCurrentMultivariateDataSource();
    // Recorded here, not only by Update: a list built with the menu must not
    // pass for another source's at the next refresh.
    m_listSource = source;
    const std::shared_ptr<MVD::Visualization> plot = mvdmenu::PlotOf(project, source);
    if (!plot || plot->GetDataSet().variables.empty())
        return;
    const std::vector<MVD::VariablePtr> variables = plot->GetDataSet().variables;
    const glm::ivec4 axes = plot->GetAxisIndex();
    const int count = static_cast<int>(variables.size());
    // The template is loaded once and cloned per variable; the list holds the clones, while the
    // template itself is freed on return.
    const std::unique_ptr<GUIElement> item(GUILoader::GetInstance()->LoadDOC(mvdmenu::kItemFile));
    if (!item)
        return;
    GUILoader::KeepOwnPosition(item.get());
    for (int i = 0; i < count; ++i)
    {
        // A null variable still gets a row, with an empty name, so that row i keeps standing for
        // variable i. The first of three rows reads "1/3".
        const std::string name = variables[i] ? variables[i]->GetName() : std::string();
        GUIElement* entry = item->Clone();
        mvdmenu::SetText(entry->FindElement("var_name"), name);
        mvdmenu::SetText(entry->FindElement("var_number"), std::to_string(i + 1) + "/" + std::to_string(count));
        if (GUIRadioButton* radio = mvdmenu::RadioOf(entry))
        {
            // The name travels inside the action: OnEvent cuts the prefix off again and ChangeAxis
            // looks up both row and variable by what remains.
            radio->SetAction(mvdmenu::kVariablePrefix + name);
            // Five choices: 0 for no slot and 1 to 4 for the slots, the same numbering that
            // Selection returns and ChangeAxis parses.
            radio->SetItems(glm::ivec2(1, 5), mvdmenu::Selection(*plot, axes, name), std::vector<std::string>(5),
                            glm::vec4(-1.0f));
        }
        else
            Print(PRINT_WARNING, "%s has no radio button \"%s\".", mvdmenu::kItemFile, mvdmenu::kRadio);
        if (GUIElement* root = entry->FindElement("item_root"))
        {
            // Rows are placed by index, so the third one starts at two pitches; the list length
            // and snap spacing below rest on the same pitch.
            root->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, static_cast<float>(i) * kItemPitch);
            root->SetName(name);
        }
        else
            Print(PRINT_WARNING, "%s has no element \"item_root\".", mvdmenu::kItemFile);
        // ItemNamed and RefreshAxisSelection compare this name, so it must equal the variable's
        // name exactly.
        entry->SetName(name);
        list->AddChild(entry);
    }
    Core* core = m_tool->GetCore();
    if (QX::EventManager* events = core ? core->GetEventManager() : nullptr)
    {
        const uint64_t mask = IsPrimaryHand() ? mvdmenu::kPrimaryMask : mvdmenu::kSecondaryMask;
        list->ForEachChild([events, mask](GUIElement* child) { child->RegisterEvents(events, mask); });
    }
    list->SetInternalLength(static_cast<float>(count) * kItemPitch);
    list->SetSnapSpacing(kItemPitch);
}

void MultivariateDataToolMenuHandler::RefreshAxisSelection()
{
    // Keeps the rows and moves only their radio choices, which is enough while the source is
    // unchanged. A change of source needs FillVariableList, since the rows are matched by name.
    GUIElement* list = m_menuRoot ? m_menuRoot->FindElement(mvdmenu::kList) : nullptr;
    const std::shared_ptr<MVD::Visualization> plot =
        BoundProject() ? mvdmenu::PlotOf(BoundProject(), BoundProject()->GetCurrentMultivariateDataSource()) : nullptr;
    if (!list || !plot)
        return;
    const glm::ivec4 axes = plot->GetAxisIndex();
    for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
        if (GUIRadioButton* radio = mvdmenu::RadioOf(child.get()))
            radio->SetSelectedIndex(mvdmenu::Selection(*plot, axes, child->GetName()));
}

void MultivariateDataToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    VoxelProject* project = BoundProject();
    if (!project)
        return;
    const std::string& action = event.m_action;
    // The lengths 4 here and below are that of "var_": "var_Area" passes "Area" on. Thanks to the
    // prefix, a variable called "next_source" cannot be taken for the source button.
    if (action.compare(0, 4, mvdmenu::kVariablePrefix) == 0)
        ChangeAxis(project, action.substr(4), event);
    else if (action == "next_source" || action == "previous_source")
        ChangeSource(project, action == "next_source");
}

void MultivariateDataToolMenuHandler::ChangeAxis(VoxelProject* project, const std::string& variable,
                                                 const QX::BasicEvents::GUIAction& event)
{
    const std::shared_ptr<MVD::Visualization> plot = mvdmenu::PlotOf(project, project->GetCurrentMultivariateDataSource());
    int value = 0;
    if (!plot || !ParseMenuValue(event, 0, mvdmenu::kSlots, value))
        return;
    // The first flag is the primary hand's, the second the other's, so a click on the primary hand
    // sets (false, true). Publish later raises both; this setting stands only on the early returns
    // before it.
    const bool primary = IsPrimaryHand();
    // The other hand's list must follow; this one already shows the click.
    plot->SetToolFlags(!primary, primary);
    GUIElement* list = m_menuRoot ? m_menuRoot->FindElement(mvdmenu::kList) : nullptr;
    GUIRadioButton* clicked = mvdmenu::RadioOf(mvdmenu::ItemNamed(list, variable));
    if (!clicked)
    {
        Print(PRINT_WARNING, "Menu action \"%s\": the list has no variable of that name; ignored.",
              event.m_action.c_str());
        return;
    }
    // The radio button moves its own choice only after this action.
    const int previous = clicked->GetSelectedIndex();
    // Choice 0 takes the variable off its slot: with a previous choice of 3, slot 2 becomes -1.
    if (value == 0)
    {
        // Shown as it was until the next rebuild; nothing is published.
        if (previous > 0)
            plot->SetAxisIndex(-1, previous - 1);
        return;
    }
    const int slot = value - 1;
    const std::vector<MVD::VariablePtr>& variables = plot->GetDataSet().variables;
    int index = -1;
    // Stops at the first match, as ItemNamed does, so for duplicate names row and variable are
    // both the first of that name.
    for (int i = 0; i < static_cast<int>(variables.size()) && index < 0; ++i)
        if (variables[i] && variables[i]->GetName() == variable)
            index = i;
    if (index >= 0)
    {
        // The variable on the chosen slot takes the clicked one's old slot.
        const int displaced = plot->GetAxisIndex()[slot];
        // Say variable 2 sits on slot 0 (previous 1) and choice 3 is clicked while slot 2 holds
        // variable 5. Variable 5's radio button goes to 1 and it moves to slot 0, then variable 2
        // takes slot 2. If the clicked variable had no slot (previous 0), variable 5 shows 0 and
        // is left without one.
        if (displaced >= 0 && displaced < static_cast<int>(variables.size()) && variables[displaced])
        {
            if (GUIRadioButton* radio = mvdmenu::RadioOf(mvdmenu::ItemNamed(list, variables[displaced]->GetName())))
                radio->SetSelectedIndex(previous);
            if (previous - 1 != -1)
                plot->SetAxisIndex(displaced, previous - 1);
        }
        // Comes after the swap, because displaced had to be read while the chosen slot still held
        // its old variable.
        plot->SetAxisIndex(index, slot);
    }
    Publish(plot);
}

void MultivariateDataToolMenuHandler::ChangeSource(VoxelProject* project, bool next)
{
    // No null checks on tool and core: OnEvent got its project through BoundProject, which returns
    // one only when both exist.
    Core* core = m_tool->GetCore();
    ObjectScene* scene = core->GetObjectScene();
    // Kept as an int so that it can be stepped. Going next from MASKS_ANNOTATIONS wraps to
    // ANNOTATION, and going back from ANNOTATION wraps to MASKS_ANNOTATIONS.
    int source = project->GetCurrentMultivariateDataSource();
    if (const std::shared_ptr<MVD::Visualization> old = mvdmenu::PlotOf(project, source))
    {
        // The old plot's frame and objects leave the scene before the step, while source still
        // names that plot.
        if (scene && old->GetFrame())
            scene->RemoveObject(old->GetFrame(), mvdmenu::kGroup);
        old->RemoveSceneObjects();
    }
    // "NONE" is no source to show: its plot of nothing could still be grabbed.
    if (next)
        source = source >= MVD::MASKS_ANNOTATIONS ? MVD::ANNOTATION : source + 1;
    else
        source = source - 1 < MVD::ANNOTATION ? MVD::MASKS_ANNOTATIONS : source - 1;
    if (MultiplayerClient* client = core->GetMultiplayerClient())
        client->UpdateMVDSource(static_cast<uint8_t>(source));
    // From here on the local source is used and the project is not asked again, so the label and
    // the plot follow the step just taken.
    SetSourceLabel(SourceLabel(source, false));
    // Switched on before Publish rebuilds the plot. Stepping on to another source does not switch
    // it off here.
    if (source == MVD::MASK_STATISTICS || source == MVD::MASKS_ANNOTATIONS)
        project->GetOctree()->SetCountVolume(true);
    // Makes this handler's next flagged Update refill the list even if m_listSource already equals
    // the source. It stays set while the new source has no plot, since Update returns before
    // clearing it.
    m_forceRebuild = true;
    if (const std::shared_ptr<MVD::Visualization> plot = mvdmenu::PlotOf(project, source))
        Publish(plot);
}

void MultivariateDataToolMenuHandler::Publish(const std::shared_ptr<MVD::Visualization>& plot)
{
    Core* core = m_tool->GetCore();
    const std::shared_ptr<InteractiveCuboid> frame = plot->GetFrame();
    if (MultiplayerClient* client = core->GetMultiplayerClient())
    {
        // A plot without a frame has no transform to send and nothing to file in the scene; its
        // axes are still sent and it is still rebuilt.
        if (frame)
            client->UpdateMVDTransform(frame->GetModelMatrix());
        client->UpdateMVDAxisIndex(plot->GetAxisIndex());
    }
    // Once: a node filed twice would stay grabbable after one removal.
    ObjectScene* scene = core->GetObjectScene();
    if (scene && frame)
    {
        const std::vector<InteractiveObjectPtr> filed = scene->GetGroup(mvdmenu::kGroup);
        if (std::find(filed.begin(), filed.end(), frame) == filed.end())
            scene->AddObject(frame, mvdmenu::kGroup);
    }
    plot->Rebuild();
    // Raised for both hands, so that each handler brings its own list up to date at its next
    // Update.
    plot->SetToolFlags(true, true);
}

void MultivariateDataToolMenuHandler::Update(float)
{
    if (!m_menuRoot)
        return;
    VoxelProject* project = BoundProject();
    if (!project)
    {
        // Runs on each update without a project but costs little: ClearList returns at once when
        // the list is empty.
        ClearList();
        SetSourceLabel("");
        return;
    }
    const int source = project->GetCurrentMultivariateDataSource();
    const std::shared_ptr<MVD::Visualization> plot = mvdmenu::PlotOf(project, source);
    if (!plot)
        return;
    const bool primary = IsPrimaryHand();
    std::pair<bool, bool> flags = plot->GetToolFlags();
    if (!(primary ? flags.first : flags.second))
        return;
    // The cheap path moves the radio choices of existing rows; a new source or a forced rebuild
    // needs new rows.
    if (!m_forceRebuild && m_listSource == source)
        RefreshAxisSelection();
    else
    {
        FillVariableList();
        m_forceRebuild = false;
        m_listSource = source;
    }
    // Only this hand's flag: the other hand's list catches up at its own
    // update.
    (primary ? flags.first : flags.second) = false;
    // GetToolFlags was copied into a local pair, so the change must be written back: (true, true)
    // becomes (false, true) after the primary hand's update.
    plot->SetToolFlags(flags.first, flags.second);
}
