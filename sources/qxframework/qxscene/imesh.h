#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class Shader;

namespace QX
{
class CollisionMesh;

// A drawable triangle mesh as render proxies hold it. Owners delete the
// concrete mesh (a std::shared_ptr made from it does). Context thread only.
class ORV_API IMesh
{
public:
    // Draws with the attribute locations of the shader, whose program is
    // current.
    virtual void Draw(Shader* shader) = 0;
    virtual void Reserved() = 0;
    // Where the instance matrices and colours are; not copied.
    virtual void SetInstanceMatrices(const glm::mat4* matrices) = 0;
    virtual void SetInstanceColors(const glm::vec4* colors) = 0;
    virtual void SetInstanceCount(int count) = 0;
    // Makes the GL buffers from the raw data, then frees the raw data when
    // asked. visible is the owning node's flag.
    virtual void Upload(bool freeRaw, bool visible) = 0;
    virtual void UploadInstanceMatrices() = 0;
    virtual void UploadInstanceColors() = 0;
    // Null when the mesh has none.
    virtual CollisionMesh* GetCollisionMesh() = 0;
    virtual int GetKind() = 0;

protected:
    ~IMesh() = default;
};
} // namespace QX
