#version 450 compatibility
// One piece of a brush stroke drawn as a line strip with adjacency: the
// segment between the middle two points, and for the first and the last
// primitive (u_lastPoint) also the outer segment, so the stroke reaches its
// end points. Brush mode 0 is a flat ribbon, mode 1 a square tube with
// closed ends; either is as wide as the weight. At every point the cross
// section lies across the averaged stroke direction and is turned by the
// point's normal: the ribbon spreads perpendicular to the normal.
layout(lines_adjacency) in;
layout(triangle_strip, max_vertices = 56) out;

in BrushVertex
{
    vec3 position;
    float weight;
    vec3 normal;
    vec4 color;
} vertexIn[];

uniform mat4 u_VP;
uniform int u_brushMode;
uniform int u_lastPoint;

out vec3 g_position;
out vec3 g_normal;
out vec4 g_color;

struct Section
{
    vec3 centre;
    vec3 across; // half the width along the section's first axis
    vec3 up;     // and along its second
    vec3 along;  // unit stroke direction
    vec4 color;
};

vec3 Direction(vec3 v, vec3 fallback)
{
    float l = length(v);
    return l > 0.0 ? v / l : fallback;
}

Section MakeSection(int i, vec3 tangent)
{
    Section s;
    s.centre = vertexIn[i].position;
    s.along = tangent;
    vec3 side = cross(tangent, vertexIn[i].normal);
    if (!(length(side) > 1e-6 * length(vertexIn[i].normal)))
        side = cross(tangent, abs(tangent.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0));
    vec3 across = normalize(side);
    float halfWidth = 0.5 * vertexIn[i].weight;
    s.across = across * halfWidth;
    s.up = cross(across, tangent) * halfWidth;
    s.color = vertexIn[i].color;
    return s;
}

void Emit(vec3 position, vec3 normal, vec4 color)
{
    g_position = position;
    g_normal = normal;
    g_color = color;
    gl_Position = u_VP * vec4(position, 1.0);
    EmitVertex();
}

// The corner k (0 to 3, counter-clockwise) of a square section.
vec3 Corner(Section s, int k)
{
    float a = (k == 0 || k == 3) ? 1.0 : -1.0;
    float u = (k < 2) ? 1.0 : -1.0;
    return s.centre + a * s.across + u * s.up;
}

void Piece(Section a, Section b)
{
    if (u_brushMode == 0)
    {
        vec3 na = normalize(a.up);
        vec3 nb = normalize(b.up);
        Emit(a.centre + a.across, na, a.color);
        Emit(a.centre - a.across, na, a.color);
        Emit(b.centre + b.across, nb, b.color);
        Emit(b.centre - b.across, nb, b.color);
        EndPrimitive();
        return;
    }
    for (int k = 0; k < 4; ++k)
    {
        int k1 = (k + 1) % 4;
        vec3 na = normalize(Corner(a, k) + Corner(a, k1) - 2.0 * a.centre);
        vec3 nb = normalize(Corner(b, k) + Corner(b, k1) - 2.0 * b.centre);
        Emit(Corner(a, k), na, a.color);
        Emit(Corner(a, k1), na, a.color);
        Emit(Corner(b, k), nb, b.color);
        Emit(Corner(b, k1), nb, b.color);
        EndPrimitive();
    }
}

void Cap(Section s, float outward)
{
    if (u_brushMode == 0)
        return;
    vec3 n = s.along * outward;
    Emit(Corner(s, 0), n, s.color);
    Emit(Corner(s, 1), n, s.color);
    Emit(Corner(s, 3), n, s.color);
    Emit(Corner(s, 2), n, s.color);
    EndPrimitive();
}

void main()
{
    vec3 p0 = vertexIn[0].position;
    vec3 p1 = vertexIn[1].position;
    vec3 p2 = vertexIn[2].position;
    vec3 p3 = vertexIn[3].position;
    vec3 middle = Direction(p2 - p1, vec3(0.0, 0.0, 1.0));
    vec3 t1 = Direction(p2 - p0, middle);
    vec3 t2 = Direction(p3 - p1, middle);
    Section s1 = MakeSection(1, t1);
    Section s2 = MakeSection(2, t2);
    if (gl_PrimitiveIDIn == 0)
    {
        Section s0 = MakeSection(0, Direction(p1 - p0, t1));
        Cap(s0, -1.0);
        if (length(p1 - p0) > 0.0)
            Piece(s0, s1);
    }
    if (length(p2 - p1) > 0.0)
        Piece(s1, s2);
    if (gl_PrimitiveIDIn == u_lastPoint)
    {
        Section s3 = MakeSection(3, Direction(p3 - p2, t2));
        if (length(p3 - p2) > 0.0)
            Piece(s2, s3);
        Cap(s3, 1.0);
    }
}
