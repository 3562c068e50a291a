#version 450 compatibility
// Brush stroke points, already in the world: passed on to the geometry stage
// with their width (weight), orientation (normal) and colour, which arrives
// as sRGB bytes and leaves linear.
in vec3 a_pos;
in float a_weight;
in vec3 a_normal;
in vec4 a_color;

out BrushVertex
{
    vec3 position;
    float weight;
    vec3 normal;
    vec4 color;
} vertexOut;

void main()
{
    vertexOut.position = a_pos;
    vertexOut.weight = a_weight;
    vertexOut.normal = a_normal;
    vertexOut.color = vec4(pow(a_color.rgb / 255.0, vec3(2.2)), a_color.a / 255.0);
    gl_Position = vec4(a_pos, 1.0);
}
