#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "menustates/actionmenustate.h"

class GUIElement;
class MeshSet;
struct MeshLabelRecord;

// The list of a volume's mesh labels while they are reviewed
// ("MeshReviewMenu.xml" in view 0): one row per label with its grade, the
// count of graded labels, sorting by name or by grade, a row press that puts
// that label under review, and the way out of review mode. The labels are
// those the mesh manager knew when the menu was entered; their grades are
// read again at each rebuild, which "meshReview_update" (sent by the review
// tool after grading) asks for. Main thread only.
class ORV_API MeshReviewMenuState : public ActionMenuState
{
public:
    using Measure = std::function<int(const std::string&)>;
    enum SortColumn
    {
        SORT_BY_NAME = 0,
        SORT_BY_STATUS = 1,
    };
    // A row shows names up to the full width whole; wider ones are cut to
    // at most the cut width (points of the label font).
    static constexpr int k_fullNameWidth = 540;
    static constexpr int k_cutNameWidth = 509;

    explicit MeshReviewMenuState(MenuStateMachine* machine);
    ~MeshReviewMenuState() override;

    void OnEnter() override;
    // Builds the list when an action asked for it.
    void OnTick(float dt) override;
    // Leaves the menu together with the menu under it.
    void OnCloseRequested() override;
    bool IsProjectDependent() const override { return true; }
    // The idle type: popping to the base treats this menu like the idle state.
    MenuID GetType() const override { return IDLE; }

    // The "mesh_action" handler: the label of that name goes under review;
    // a name no label has changes nothing.
    void SelectMesh(const std::string& name);
    void BuildList();
    // The name as a row shows it in the label font.
    std::string FitLabelText(const std::string& name) const;
    // The name whole when measure gives at most k_fullNameWidth; else whole
    // UTF-8 characters come off its end until it measures at most
    // k_cutNameWidth, and "…" follows.
    static std::string FitLabelText(const std::string& name, const Measure& measure);
    // "Unreviewed", "Good" or "Bad".
    static std::string StatusText(int grade);

    bool IsRebuildRequested() const { return m_rebuild; }
    int GetSortDirection() const { return m_sortDirection; }
    int GetSortColumn() const { return m_sortColumn; }

private:
    void Sort(int column);

    bool m_rebuild = false;
    int m_labelFontStyle = 0;
    int m_sortDirection = 0;
    int m_sortColumn = SORT_BY_NAME;
    std::shared_ptr<MeshSet> m_meshSet;
    std::map<std::string, std::shared_ptr<MeshLabelRecord>> m_records;
    std::unique_ptr<GUIElement> m_rowTemplate;
};
