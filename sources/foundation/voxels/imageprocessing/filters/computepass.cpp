#include "foundation/voxels/imageprocessing/filters/computepass.h"

#include "logging/logging.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace ComputePass
{
Shader* Program(const char* file)
{
    Shader* program = QX::ShaderManager::GetInstance()->GetComputeShader(file);
    if (!program || !program->IsLinked())
    {
        Print(PRINT_ERROR, "The compute program \"%s\" did not build; the filter does not run.", file);
        return nullptr;
    }
    return program;
}

void Dispatch(const glm::ivec3& size)
{
    glDispatchCompute(static_cast<GLuint>((size.x + 3) / 4), static_cast<GLuint>((size.y + 3) / 4),
                      static_cast<GLuint>((size.z + 3) / 4));
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

RowAlignment::RowAlignment()
{
    glGetIntegerv(GL_PACK_ALIGNMENT, &m_pack);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpack);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

RowAlignment::~RowAlignment()
{
    glPixelStorei(GL_PACK_ALIGNMENT, m_pack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpack);
}
} // namespace ComputePass
