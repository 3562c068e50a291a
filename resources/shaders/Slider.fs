#version 450 compatibility
// A slider's track: filled in u_color from its left edge to the fraction
// u_value of its width, the rest a faint trace of the same colour. Seek
// bars and scrubbing sliders use it too.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_color;
uniform float u_value;
uniform float u_focus;
out vec4 fragColor;

void main()
{
    float along = v_local.x * 0.5 + 0.5;
    vec4 colour = u_color * vec4(vec3(u_focus), 1.0);
    fragColor = along <= u_value ? colour : vec4(colour.rgb, colour.a * 0.25);
}
