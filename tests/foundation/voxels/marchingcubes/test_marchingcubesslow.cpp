#include <gtest/gtest.h>

#include "simplifiercheck.h"

// About 100,000 triangles of a ball and of a torus simplified to a third:
// at most a third remain (or iteration 99 ran), no sliver, no triangle
// turned against the input, and no further from the input than twice VTK's
// quadric decimation.
TEST(MeshSimplifierLarge, BallAndTorusAgainstVtk)
{
    CheckSimplifiedAgainstVtk({"bigball", "bigtorus"});
}
