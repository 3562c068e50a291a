#version 450 compatibility
// A point: a square facing the viewer, as wide as the point's size.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexIn[];

uniform mat4 u_P;

out vec2 g_offset;
flat out vec4 g_color;

void main()
{
    float r = 0.5 * vertexIn[0].size;
    if (!(r > 0.0))
        return;
    for (int i = 0; i < 4; ++i)
    {
        vec2 corner = vec2((i & 1) != 0 ? 1.0 : -1.0, (i & 2) != 0 ? 1.0 : -1.0);
        g_offset = corner;
        g_color = vertexIn[0].color;
        gl_Position = u_P * vec4(vertexIn[0].position + vec3(corner * r, 0.0), 1.0);
        EmitVertex();
    }
    EndPrimitive();
}
