#version 450 compatibility
// A line segment: a band facing the viewer, as wide as each end's size, with
// round caps (the band runs half a width past each end).
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

in VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexIn[];

uniform mat4 u_P;

// Along the segment from the first end (view-space units) and across it
// (-1 to 1).
out float g_along;
out float g_across;
out vec4 g_color;
flat out float g_length;
flat out float g_radius0;
flat out float g_radius1;

// Across the segment and the line of sight to the point.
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
    float r0 = 0.5 * vertexIn[0].size;
    float r1 = 0.5 * vertexIn[1].size;
    if (!(r0 > 0.0) || !(r1 > 0.0))
        return;
    float len = length(p1 - p0);
    vec3 direction = len > 0.0 ? (p1 - p0) / len : vec3(1.0, 0.0, 0.0);
    vec3 side0 = Side(direction, p0);
    vec3 side1 = Side(direction, p1);

    vec3 ends[2] = vec3[](p0 - direction * r0, p1 + direction * r1);
    vec3 sides[2] = vec3[](side0 * r0, side1 * r1);
    float along[2] = float[](-r0, len + r1);
    for (int i = 0; i < 4; ++i)
    {
        int end = i >> 1;
        float across = (i & 1) != 0 ? -1.0 : 1.0;
        g_along = along[end];
        g_across = across;
        g_color = vertexIn[end].color;
        g_length = len;
        g_radius0 = r0;
        g_radius1 = r1;
        gl_Position = u_P * vec4(ends[end] + sides[end] * across, 1.0);
        EmitVertex();
    }
    EndPrimitive();
}
