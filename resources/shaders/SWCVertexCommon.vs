#version 450 compatibility
// Vertices of the shaded spheres and tubes, taken into view space; the size
// is a diameter.
in vec3 a_pos;
in float a_weight;
in vec4 a_color;

uniform mat4 u_WV;

out VertexData
{
    vec3 position;
    float radius;
    vec4 color;
} vertexOut;

void main()
{
    vec4 p = u_WV * vec4(a_pos, 1.0);
    vertexOut.position = p.xyz / p.w;
    vertexOut.radius = 0.5 * a_weight * pow(abs(determinant(mat3(u_WV))), 1.0 / 3.0);
    vertexOut.color = vec4(pow(a_color.rgb / 255.0, vec3(2.2)), a_color.a / 255.0);
    gl_Position = p;
}
