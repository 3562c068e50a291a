%include "foundation/voxels/renderschemes/renderschemes.h"
// A render's four parameter lists and their parameters.
%template(FloatParameter) RenderSchemes::Render::Parameter<float>;
%template(Vec2Parameter) RenderSchemes::Render::Parameter<glm::vec2>;
%template(Vec3Parameter) RenderSchemes::Render::Parameter<glm::vec3>;
%template(Vec4Parameter) RenderSchemes::Render::Parameter<glm::vec4>;
%template(FloatParameterVector) std::vector<RenderSchemes::Render::Parameter<float>>;
%template(Vec2ParameterVector) std::vector<RenderSchemes::Render::Parameter<glm::vec2>>;
%template(Vec3ParameterVector) std::vector<RenderSchemes::Render::Parameter<glm::vec3>>;
%template(Vec4ParameterVector) std::vector<RenderSchemes::Render::Parameter<glm::vec4>>;
