#version 450 compatibility
// A plane from three vertices: a corner A (the texture's top-left), B next to
// it along the texture's top edge and C along its left edge; the fourth
// corner is B + C - A. The plane takes A's colour.
layout(triangles) in;
layout(triangle_strip, max_vertices = 4) out;

in VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexIn[];

uniform mat4 u_P;

out vec2 g_uv;
out vec4 g_color;

void main()
{
    vec3 a = vertexIn[0].position;
    vec3 b = vertexIn[1].position;
    vec3 c = vertexIn[2].position;
    vec3 corners[4] = vec3[](a, b, c, b + c - a);
    const vec2 uvs[4] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
    for (int i = 0; i < 4; ++i)
    {
        g_uv = uvs[i];
        g_color = vertexIn[0].color;
        gl_Position = u_P * vec4(corners[i], 1.0);
        EmitVertex();
    }
    EndPrimitive();
}
