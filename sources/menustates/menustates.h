#pragma once

#include "menustates/colorswitchmenustate.h"
#include "menustates/configmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/helpmenustate.h"
#include "menustates/istate.h"
#include "menustates/mainmenustate.h"
#include "menustates/meshreviewmenustate.h"
#include "menustates/multiplechoicemenustate.h"
#include "menustates/projectviewermenustate.h"
#include "menustates/surveymenustate.h"
#include "menustates/toolselectionmenustate.h"
#include "menustates/transferfunctionmenustate.h"

// The menus that sit on the machine's stack above the base state. Each
// answers its type; their panels and actions come with the menus they are.
