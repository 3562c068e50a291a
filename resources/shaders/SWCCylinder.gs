#version 450 compatibility
// A tube segment: a cone from one end's thickness to the other's, closed at
// both ends. The faces of its bounding box that face the eye cover it once;
// the fragment shader finds the surface.
layout(lines) in;
layout(triangle_strip, max_vertices = 12) out;

in VertexData
{
    vec3 position;
    float radius;
    vec4 color;
} vertexIn[];

uniform mat4 u_P;

out vec3 g_position;
flat out vec3 g_start;
flat out vec3 g_end;
flat out float g_startRadius;
flat out float g_endRadius;
flat out vec4 g_startColor;
flat out vec4 g_endColor;

void Corner(vec3 point)
{
    g_position = point;
    g_start = vertexIn[0].position;
    g_end = vertexIn[1].position;
    g_startRadius = vertexIn[0].radius;
    g_endRadius = vertexIn[1].radius;
    g_startColor = vertexIn[0].color;
    g_endColor = vertexIn[1].color;
    gl_Position = u_P * vec4(point, 1.0);
    EmitVertex();
}

void main()
{
    vec3 a = vertexIn[0].position;
    vec3 b = vertexIn[1].position;
    float len = length(b - a);
    float r = max(vertexIn[0].radius, vertexIn[1].radius) * 1.001;
    if (!(len > 0.0) || !(r > 0.0))
        return;
    vec3 w = (b - a) / len;
    vec3 u = normalize(cross(w, abs(w.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0)));
    vec3 v = cross(w, u);
    vec3 centre = 0.5 * (a + b);
    // Half extents of the box along w, u and v.
    vec3 axes[3] = vec3[](w * (0.5 * len + 0.001 * r), u * r, v * r);
    for (int axis = 0; axis < 3; ++axis)
    {
        vec3 e1 = axes[(axis + 1) % 3];
        vec3 e2 = axes[(axis + 2) % 3];
        for (int s = -1; s <= 1; s += 2)
        {
            vec3 face = centre + float(s) * axes[axis];
            // Only the faces the eye (the origin) looks at.
            if (dot(float(s) * axes[axis], face) >= 0.0)
                continue;
            Corner(face - e1 - e2);
            Corner(face + e1 - e2);
            Corner(face - e1 + e2);
            Corner(face + e1 + e2);
            EndPrimitive();
        }
    }
}
