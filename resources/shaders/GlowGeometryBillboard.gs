#version 450 compatibility
// A billboard: a textured rectangle facing the viewer. u_textureTransform
// holds the rectangle's size in texture pixels and the pixel (from the
// top-left) that sits on the vertex; the vertex size is the size of one
// pixel. Without a size, a square of the vertex size centred on it.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexIn[];

uniform mat4 u_P;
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
    float pixel = vertexIn[0].size;
    // Bottom-left, bottom-right, top-left, top-right.
    const vec2 uvs[4] = vec2[](vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 0.0));
    for (int i = 0; i < 4; ++i)
    {
        vec2 offset = vec2(uvs[i].x * size.x - anchor.x, anchor.y - uvs[i].y * size.y) * pixel;
        g_uv = u_bottomRowFirst ? vec2(uvs[i].x, 1.0 - uvs[i].y) : uvs[i];
        g_color = vertexIn[0].color;
        gl_Position = u_P * vec4(vertexIn[0].position + vec3(offset, 0.0), 1.0);
        EmitVertex();
    }
    EndPrimitive();
}
