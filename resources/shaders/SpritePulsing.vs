#version 450 compatibility
// GUI quads whose colour pulses (SpritePulsing.fs): the unit quad (-1..1)
// mapped to the element's rectangle, then through the host's view-projection, as
// Sprite.vs does.
in vec2 a_pos;
in vec2 a_uv;
uniform mat4 u_WVP;
uniform mat3 u_local2dTransform;
out vec2 v_uv;
out vec2 v_local;

void main()
{
    vec3 placed = u_local2dTransform * vec3(a_pos, 1.0);
    v_uv = a_uv;
    v_local = a_pos;
    gl_Position = u_WVP * vec4(placed.xy, 0.0, 1.0);
}
