#version 450 compatibility
// Billboard vertices of panoramic captures, taken into world space: there is
// no one view direction, each billboard faces the capture's focus instead.
in vec3 a_pos;
in float a_weight;
in vec4 a_color;

uniform mat4 u_W;

out VertexData
{
    vec3 position;
    float size;
    vec4 color;
} vertexOut;

void main()
{
    vec4 p = u_W * vec4(a_pos, 1.0);
    vertexOut.position = p.xyz / p.w;
    vertexOut.size = a_weight * pow(abs(determinant(mat3(u_W))), 1.0 / 3.0);
    vertexOut.color = vec4(pow(a_color.rgb / 255.0, vec3(2.2)), a_color.a / 255.0);
    gl_Position = p;
}
