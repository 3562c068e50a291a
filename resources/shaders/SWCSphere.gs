#version 450 compatibility
// A sphere: a square across the line of sight through its centre, just
// large enough for its outline; the fragment shader finds the surface. The
// square is sent with both windings, so one remains whichever faces are
// culled (mirrored views turn the winding).
layout(points) in;
layout(triangle_strip, max_vertices = 8) out;

in VertexData
{
    vec3 position;
    float radius;
    vec4 color;
} vertexIn[];

uniform mat4 u_P;

out vec3 g_position;
flat out vec3 g_centre;
flat out float g_radius;
flat out vec4 g_color;

void Corner(vec3 point)
{
    g_position = point;
    g_centre = vertexIn[0].position;
    g_radius = vertexIn[0].radius;
    g_color = vertexIn[0].color;
    gl_Position = u_P * vec4(point, 1.0);
    EmitVertex();
}

void main()
{
    vec3 centre = vertexIn[0].position;
    float r = vertexIn[0].radius;
    float distance = length(centre);
    // Nothing to see from inside.
    if (!(r > 0.0) || distance <= r)
        return;
    vec3 towards = centre / distance;
    // The radius of the tangent cone where it crosses the centre's plane.
    float h = r * distance / sqrt(distance * distance - r * r);
    vec3 right = cross(towards, vec3(0.0, 1.0, 0.0));
    if (length(right) < 1e-6)
        right = cross(towards, vec3(1.0, 0.0, 0.0));
    right = normalize(right) * h;
    vec3 up = normalize(cross(right, towards)) * h;
    Corner(centre - right - up);
    Corner(centre + right - up);
    Corner(centre - right + up);
    Corner(centre + right + up);
    EndPrimitive();
    Corner(centre - right - up);
    Corner(centre - right + up);
    Corner(centre + right - up);
    Corner(centre + right + up);
    EndPrimitive();
}
