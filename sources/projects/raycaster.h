#pragma once

#include <glm/mat4x4.hpp>

// A project's ray caster: sheet-like samples measured along rays. Only what
// the engine calls so far.
class Core;

class RayCaster
{
public:
    explicit RayCaster(Core*)
    {
        // pending: projects
    }
    // The per-frame update.
    void Update(float)
    {
        // pending: projects
    }
    // Whether the volume is coloured by the ray caster's plane image.
    bool IsPlaneColorMapActive() const
    {
        // pending: projects
        return false;
    }
    // Binds the current plane image on texture unit 5.
    void BindPlaneColorMap()
    {
        // pending: projects
    }
    // Carries the volume's object frame into the ray caster's plane frame.
    glm::mat4 GetRayTransform() const
    {
        // pending: projects
        return glm::mat4(1.0f);
    }
};
