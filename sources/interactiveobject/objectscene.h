#pragma once

#include <string>

namespace QX
{
class SceneNode;
}

// The scene objects the user can grab, in named groups. Only what the engine
// calls so far.
class ObjectScene
{
public:
    void AddObject(const std::string&, QX::SceneNode*)
    {
        // pending: interactiveobject
    }
    void RemoveObject(const std::string&, QX::SceneNode*)
    {
        // pending: interactiveobject
    }
};
