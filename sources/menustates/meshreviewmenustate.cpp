#include "menustates/meshreviewmenustate.h"

#include <algorithm>
#include <locale>
#include <vector>

#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "foundation/meshset/meshset.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
using namespace PanelAccess;
using GuiAction = QX::BasicEvents::GUIAction;

constexpr const char* kMeshReviewMenuStateSourceName = "sources/menustates/meshreviewmenustate";
constexpr float kMeshRowStep = 60.0f;
constexpr float kMeshRowHeight = 0.15f;
constexpr int kRowFont = 1;
constexpr int kHeaderFont = 3;
constexpr const char* kIcon = "someMeshIcon.pvr";
constexpr const char* kEllipsis = "\xE2\x80\xA6";
const glm::ivec4 kSortedHeader(255, 255, 255, 255);
const glm::ivec4 kOtherHeader(150, 150, 150, 200);

struct Row
{
    std::string name;
    std::string status;
    // The name in upper case, as the name order compares it.
    std::string key;
};

// How many bytes the last UTF-8 character of a non-empty text takes.
size_t LastCharacterBytes(const std::string& text)
{
    size_t bytes = 1;
    while (bytes < text.size() && bytes < 4 &&
           (static_cast<unsigned char>(text[text.size() - bytes]) & 0xC0) == 0x80)
        ++bytes;
    return bytes;
}

std::string Upper(const std::string& text)
{
    const std::locale locale;
    std::string upper = text;
    for (char& c : upper)
        c = std::toupper(c, locale);
    return upper;
}

void SetRowLabel(GUIElement* label, const std::string& text, int font)
{
    if (GUILabel* shown = dynamic_cast<GUILabel*>(label))
        shown->SetTextAndFont(text, font, true);
}

void SetHeader(GUIElement* header, const std::string& text, const glm::ivec4& colour)
{
    if (GUILabel* label = dynamic_cast<GUILabel*>(header))
    {
        label->SetTextAndFont(text, kHeaderFont, true);
        label->m_colour = colour;
    }
}
} // namespace

MeshReviewMenuState::MeshReviewMenuState(MenuStateMachine* machine)
    : ActionMenuState(machine, kMeshReviewMenuStateSourceName, __LINE__),
      m_labelFontStyle(TextEngine::GetInstance()->GetFontStyleIndex("Large"))
{
}

MeshReviewMenuState::~MeshReviewMenuState()
{
    m_rowTemplate.reset();
    m_records.clear();
    m_meshSet.reset();
}

void MeshReviewMenuState::OnEnter()
{
    m_root.reset(GUILoader::GetInstance()->LoadDOC("MeshReviewMenu.xml"));
    ListenToAllActions();
    VoxelProject* project = GetCurrentProject();
    if (!project)
        return;
    m_meshSet = project->GetMeshSetPtr();
    MeshManager* meshes = project->GetMeshManager();
    m_records = meshes ? meshes->GetLabelRecords() : std::map<std::string, std::shared_ptr<MeshLabelRecord>>();
    m_rebuild = true;
    m_rowTemplate.reset(GUILoader::GetInstance()->LoadDOC("MeshReviewButtonTemplate.xml"));
    m_sortColumn = SORT_BY_NAME;
    m_sortDirection = 0;

    m_actions.clear();
    m_actions["meshReview_update"] = [this](const GuiAction&) { m_rebuild = true; };
    m_actions["mesh_action"] = [this](const GuiAction& action) { SelectMesh(action.m_argument); };
    m_actions["sort_name"] = [this](const GuiAction&) { Sort(SORT_BY_NAME); };
    m_actions["sort_type"] = [this](const GuiAction&) { Sort(SORT_BY_STATUS); };
    m_actions["meshReview_return"] = [this](const GuiAction&) {
        if (m_meshSet)
            m_meshSet->SetReviewMode(false);
        m_machine->PopState();
    };
}

void MeshReviewMenuState::OnTick(float)
{
    if (!m_rebuild)
        return;
    BuildList();
    m_rebuild = false;
}

void MeshReviewMenuState::OnCloseRequested()
{
    m_machine->PopState();
    m_machine->PopState();
}

void MeshReviewMenuState::Sort(int column)
{
    if (m_sortColumn == column)
        m_sortDirection = m_sortDirection == 0 ? 1 : 0;
    else
    {
        m_sortColumn = column;
        m_sortDirection = 0;
    }
    m_rebuild = true;
}

void MeshReviewMenuState::SelectMesh(const std::string& name)
{
    Core* core = GetCore();
    BaseProject* project = core ? core->GetProject() : nullptr;
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    if (!meshes)
        return;
    // The manager's labels now, not the menu's copy: the name must still be
    // a label of the project.
    const std::map<std::string, std::shared_ptr<MeshLabelRecord>> records = meshes->GetLabelRecords();
    const auto found = records.find(name);
    if (found == records.end() || !m_meshSet)
        return;
    m_meshSet->SetCurrentReviewMesh(found->second);
    m_rebuild = true;
}

std::string MeshReviewMenuState::StatusText(int grade)
{
    switch (grade)
    {
    case 1:
        return "Good";
    case 2:
        return "Bad";
    default:
        return "Unreviewed";
    }
}

std::string MeshReviewMenuState::FitLabelText(const std::string& name, const Measure& measure)
{
    if (measure(name) <= k_fullNameWidth)
        return name;
    // Whole characters only: a cut one would leave the label invalid UTF-8.
    std::string shown = name;
    while (!shown.empty() && measure(shown) > k_cutNameWidth)
        shown.resize(shown.size() - LastCharacterBytes(shown));
    return shown + kEllipsis;
}

std::string MeshReviewMenuState::FitLabelText(const std::string& name) const
{
    TextEngine* engine = TextEngine::GetInstance();
    const int style = m_labelFontStyle;
    return FitLabelText(name, [engine, style](const std::string& text) {
        return engine->GetTextSize(text, glm::ivec4(255), style).x;
    });
}

void MeshReviewMenuState::BuildList()
{
    GUIScrollWindow* list = FindAs<GUIScrollWindow>(m_root.get(), "ScrollList");
    if (!list)
        return;
    list->DeleteChildren();

    std::vector<Row> rows;
    int graded = 0;
    for (const auto& entry : m_records)
    {
        rows.push_back(Row{entry.second->label, StatusText(entry.second->grade), Upper(entry.second->label)});
        if (entry.second->grade != 0)
            ++graded;
    }
    if (GUILabel* progress = FindAs<GUILabel>(m_root.get(), "ProgressLabel"))
        progress->SetTextAndFlag("Progress Reviewed: " + std::to_string(graded) + " / " +
                                     std::to_string(rows.size()),
                                 true);

    const bool descending = m_sortDirection == 1;
    if (m_sortColumn == SORT_BY_NAME)
        std::sort(rows.begin(), rows.end(), [descending](const Row& a, const Row& b) {
            return descending ? b.key < a.key : a.key < b.key;
        });
    else
        std::sort(rows.begin(), rows.end(), [descending](const Row& a, const Row& b) {
            return descending ? b.status < a.status : a.status < b.status;
        });

    const std::shared_ptr<MeshLabelRecord> current = m_meshSet ? m_meshSet->GetCurrentReviewMesh() : nullptr;
    GUIElement* iconTemplate = m_rowTemplate ? m_rowTemplate->FindElement("icon1") : nullptr;
    const bool gpu = QX::HasCurrentGLContext();
    Shader* program = nullptr;
    if (iconTemplate && iconTemplate->GetRenderProxy().GetMaterial())
        program = iconTemplate->GetRenderProxy().GetMaterial()->GetShader();
    float y = 0.0f;
    if (m_rowTemplate)
        for (const Row& row : rows)
        {
            GUIElement* clone = m_rowTemplate->Clone();
            // Named for the label, so that a row can be told from the others.
            clone->SetName("MeshRow:" + row.name);
            if (GUIElement* icon = clone->FindElement("icon1"))
                icon->GetRenderProxy().SetMaterial(IconMaterial(program, kIcon, gpu && program));
            // The loader gives a body without a position the whole parent.
            clone->ClearConstraints();
            clone->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
            clone->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, y);
            clone->AddConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_ABS, 0.0f);
            clone->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, kMeshRowHeight);
            GUIButton* button = dynamic_cast<GUIButton*>(clone->FindElement("Button"));
            if (button)
            {
                button->SetAction("mesh_action");
                button->SetArgument(row.name);
            }
            SetRowLabel(clone->FindElement("ButtonLabel"), FitLabelText(row.name), kRowFont);
            SetRowLabel(clone->FindElement("ButtonStatusLabel"), row.status, kRowFont);
            if (button && current && current->label == row.name)
                SetColour(button, Colour("Accent"));
            list->AddChild(clone);
            y += kMeshRowStep;
        }

    const char* arrow = descending ? "\xE2\x96\xBC" : "\xE2\x96\xB2";
    const bool byName = m_sortColumn == SORT_BY_NAME;
    SetHeader(Find(m_root.get(), "TextName"), std::string("<b>Name</b> ") + (byName ? arrow : ""),
              byName ? kSortedHeader : kOtherHeader);
    SetHeader(Find(m_root.get(), "TextType"), std::string("<b>Status</b> ") + (byName ? "" : arrow),
              byName ? kOtherHeader : kSortedHeader);

    list->SetInternalLength(y);
    list->SetSnapSpacing(kMeshRowStep);
    if (QX::EventManager* events = IState::GetEventManager())
        m_root->RegisterEvents(events, kFrontStateMask);
}
