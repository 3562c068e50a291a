#version 450 compatibility
// A range slider's track: filled in u_color between the fractions u_valueA
// and u_valueB of its width (in either order), the rest a faint trace.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_color;
uniform float u_valueA;
uniform float u_valueB;
uniform float u_focus;
out vec4 fragColor;

void main()
{
    float along = v_local.x * 0.5 + 0.5;
    vec4 colour = u_color * vec4(vec3(u_focus), 1.0);
    bool inside = along >= min(u_valueA, u_valueB) && along <= max(u_valueA, u_valueB);
    fragColor = inside ? colour : vec4(colour.rgb, colour.a * 0.25);
}
