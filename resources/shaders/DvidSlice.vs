#version 450 compatibility
// The three corners of a DVID plane, taken into view space for the plane
// geometry shader, which adds the fourth corner and the texture coordinates.
in vec3 a_pos;

uniform mat4 u_WV;

out VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexOut;

void main()
{
    vec4 p = u_WV * vec4(a_pos, 1.0);
    vertexOut.position = p.xyz / p.w;
    vertexOut.size = 0.0;
    vertexOut.color = vec4(1.0);
    gl_Position = p;
}
