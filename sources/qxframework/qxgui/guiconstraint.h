#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

// The numbers are used directly by code that builds constraints itself.
enum GUIConstraintKind : int32_t
{
    GUI_CONSTRAINT_NONE = 0,
    GUI_CONSTRAINT_LEFT = 1,
    GUI_CONSTRAINT_RIGHT = 2,
    GUI_CONSTRAINT_WIDTH = 3,
    GUI_CONSTRAINT_TOP = 4,
    GUI_CONSTRAINT_BOTTOM = 5,
    GUI_CONSTRAINT_HEIGHT = 6,
    GUI_CONSTRAINT_CONST_ASPECT = 7,
    GUI_CONSTRAINT_CLEFT = 8,
    GUI_CONSTRAINT_CRIGHT = 9,
    GUI_CONSTRAINT_CBOTTOM = 10,
    GUI_CONSTRAINT_CTOP = 11,
};

enum GUIConstraintUnit : int32_t
{
    // GUI units.
    GUI_UNIT_ABS = 0,
    // Percent of the parent rectangle along the constraint's axis.
    GUI_UNIT_REL = 1,
    // Points, through the context's points per pixel and the element's
    // units per pixel.
    GUI_UNIT_PT = 2,
};

// One layout rule of an element (GUIElement::Layout says what each does).
struct ORV_API GUIConstraint
{
    int32_t kind = GUI_CONSTRAINT_NONE;
    int32_t unit = GUI_UNIT_ABS;
    float value = 0.0f;

    // From an attribute of a GUI file's "position" element: the name is a
    // kind prefix ("left.", "cleft.", ...) and a unit ("abs", "rel", "pt").
    // A name without a known prefix gives kind none with the whole name as
    // unit; an unknown unit is abs; constAspect is always abs (its value is
    // a ratio).
    static GUIConstraint FromAttribute(const std::string& name, float value);
};
