#pragma once

#include <string>

// Images and files shown beside a project. Only what the engine calls so far.
class SupplementalFileManager
{
public:
    void Update(float)
    {
        // pending: supplementalfiles
    }

    // Shows the image on the virtual display; an empty path clears it.
    void SetDisplayImage(const std::string&)
    {
        // pending: supplementalfiles
    }
};
