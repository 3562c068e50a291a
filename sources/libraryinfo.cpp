#include "libraryinfo.h"

// Hosts learn the running build from ovApplication/Core; this exported
// function has always answered -1 and callers rely on that.
int GetBuildNumber()
{
    return -1;
}
