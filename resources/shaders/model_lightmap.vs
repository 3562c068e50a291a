#version 450 compatibility
// Light-mapped models: their light is baked per placement, so they are drawn
// one at a time with u_WVP (units 0 and 1 hold the picture and the light map).
in vec3 a_pos;
in vec2 a_uv;
in vec2 a_uv2;
uniform mat4 u_WVP;
out vec2 v_uv;
out vec2 v_uv2;

void main()
{
    v_uv = a_uv;
    v_uv2 = a_uv2;
    gl_Position = u_WVP * vec4(a_pos, 1.0);
}
