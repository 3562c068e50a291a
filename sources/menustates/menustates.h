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
