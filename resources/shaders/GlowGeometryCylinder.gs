#version 450 compatibility
// A cylinder segment: a band facing the viewer from one end to the other, as
// wide as each end's size, with flat ends.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

in VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexIn[];

uniform mat4 u_P;

// Across the band, -1 to 1.
out float g_across;
out vec4 g_color;

vec3 Side(vec3 direction, vec3 point)
{
    vec3 side = cross(direction, point);
    if (length(side) < 1e-9 * max(length(point), 1.0))
        side = cross(direction, vec3(0.0, 0.0, 1.0));
    if (length(side) < 1e-9)
        side = vec3(1.0, 0.0, 0.0);
    return normalize(side);
}

void main()
{
    vec3 p0 = vertexIn[0].position;
    vec3 p1 = vertexIn[1].position;
    float len = length(p1 - p0);
    if (!(len > 0.0))
        return;
    vec3 direction = (p1 - p0) / len;
    vec3 sides[2] = vec3[](Side(direction, p0) * 0.5 * vertexIn[0].size, Side(direction, p1) * 0.5 * vertexIn[1].size);
    vec3 ends[2] = vec3[](p0, p1);
    for (int i = 0; i < 4; ++i)
    {
        int end = i >> 1;
        float across = (i & 1) != 0 ? -1.0 : 1.0;
        g_across = across;
        g_color = vertexIn[end].color;
        gl_Position = u_P * vec4(ends[end] + sides[end] * across, 1.0);
        EmitVertex();
    }
    EndPrimitive();
}
