#version 450 compatibility
// One box record: the columns of its transform and its colour (sRGB bytes,
// passed on linear).
in vec4 a_tangent;
in vec4 a_binormal;
in vec4 a_normal;
in vec4 a_pos;
in vec4 a_color;

out BoxData
{
    mat4 transform;
    vec4 color;
} boxOut;

void main()
{
    boxOut.transform = mat4(a_tangent, a_binormal, a_normal, a_pos);
    boxOut.color = vec4(pow(a_color.rgb / 255.0, vec3(2.2)), a_color.a / 255.0);
    gl_Position = a_pos;
}
