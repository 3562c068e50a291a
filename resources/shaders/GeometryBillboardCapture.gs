#version 450 compatibility
// A billboard of a panoramic capture: upright (the world's z is up) and
// facing the capture's focus; sized and anchored as the normal billboards.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexIn[];

uniform mat4 u_VP;
uniform vec3 u_focus;
uniform vec4 u_textureTransform;
// The texture holds its bottom row first (drawn into through a frame buffer).
uniform bool u_bottomRowFirst;

out vec2 g_uv;
out vec4 g_color;

void main()
{
    vec2 size = u_textureTransform.xy;
    vec2 anchor = u_textureTransform.zw;
    if (!(size.x > 0.0) || !(size.y > 0.0))
    {
        size = vec2(1.0);
        anchor = vec2(0.5);
    }
    vec3 position = vertexIn[0].position;
    vec3 towards = position - u_focus;
    towards = length(towards) > 0.0 ? normalize(towards) : vec3(0.0, 1.0, 0.0);
    vec3 right = cross(towards, vec3(0.0, 0.0, 1.0));
    right = length(right) > 1e-6 ? normalize(right) : vec3(1.0, 0.0, 0.0);
    vec3 up = cross(right, towards);
    float pixel = vertexIn[0].size;
    const vec2 uvs[4] = vec2[](vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 0.0));
    for (int i = 0; i < 4; ++i)
    {
        vec2 offset = vec2(uvs[i].x * size.x - anchor.x, anchor.y - uvs[i].y * size.y) * pixel;
        g_uv = u_bottomRowFirst ? vec2(uvs[i].x, 1.0 - uvs[i].y) : uvs[i];
        g_color = vertexIn[0].color;
        gl_Position = u_VP * vec4(position + right * offset.x + up * offset.y, 1.0);
        EmitVertex();
    }
    EndPrimitive();
}
