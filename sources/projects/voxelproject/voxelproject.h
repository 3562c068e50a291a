#pragma once

#include "projects/baseproject.h"

// A volume project. Nothing of its own is called yet.
class VoxelProject : public BaseProject
{
    // pending: projects/voxelproject
};
