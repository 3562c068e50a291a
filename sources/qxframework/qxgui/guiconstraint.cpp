/*
 * Splits a layout attribute's name into kind and unit by scanning a prefix table.
 */
#include "qxframework/qxgui/guiconstraint.h"

namespace
{
struct Prefix
{
    const char* text;
    int32_t kind;
};

// Tested in this order; the first that the name starts with wins.
constexpr Prefix kPrefixes[] = {
    {"left.", GUI_CONSTRAINT_LEFT},     {"cleft.", GUI_CONSTRAINT_CLEFT},     {"right.", GUI_CONSTRAINT_RIGHT},
    {"cright.", GUI_CONSTRAINT_CRIGHT}, {"top.", GUI_CONSTRAINT_TOP},         {"ctop.", GUI_CONSTRAINT_CTOP},
    {"bottom.", GUI_CONSTRAINT_BOTTOM}, {"cbottom.", GUI_CONSTRAINT_CBOTTOM}, {"height.", GUI_CONSTRAINT_HEIGHT},
    {"width.", GUI_CONSTRAINT_WIDTH},   {"constAspect.", GUI_CONSTRAINT_CONST_ASPECT},
};
} // namespace

GUIConstraint GUIConstraint::FromAttribute(const std::string& name, float value)
{
    GUIConstraint constraint;
    constraint.value = value;
    std::string unit = name;
    for (const Prefix& prefix : kPrefixes)
    {
        const std::string text(prefix.text);
        // Matches only at the start of the name, so "cleft.rel" passes over "left." and matches
        // "cleft.", leaving "rel" as the unit. A name shorter than the prefix simply fails to
        // match.
        if (name.compare(0, text.size(), text) == 0)
        {
            constraint.kind = prefix.kind;
            unit = name.substr(text.size());
            break;
        }
    }
    if (constraint.kind != GUI_CONSTRAINT_CONST_ASPECT)
    {
        // The comparison is exact: "left.pt" gives points, while "left.PT" or "left." keeps the
        // default GUI_UNIT_ABS. A bare "rel" has no kind but still gets GUI_UNIT_REL.
        if (unit == "rel")
            constraint.unit = GUI_UNIT_REL;
        else if (unit == "pt")
            constraint.unit = GUI_UNIT_PT;
    }
    return constraint;
}
