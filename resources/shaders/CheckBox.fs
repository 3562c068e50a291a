#version 450 compatibility
// A check box: a frame in u_color, filled when u_checked is 1 and a faint
// fill when it is 0; a disabled box (u_enabled 0) shows at 40 % opacity.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_color;
uniform float u_checked;
uniform float u_enabled;
uniform float u_focus;
uniform vec2 u_dimensionsInPixels;
out vec4 fragColor;

void main()
{
    vec2 p = abs(v_local) * u_dimensionsInPixels;
    float frame = max(2.0, 0.15 * min(u_dimensionsInPixels.x, u_dimensionsInPixels.y));
    bool onFrame = any(greaterThan(p, u_dimensionsInPixels - vec2(frame)));
    vec4 colour = u_color * vec4(vec3(u_focus), 1.0);
    if (!onFrame)
        colour = u_checked > 0.5 ? colour : vec4(colour.rgb, colour.a * 0.15);
    colour.a *= u_enabled > 0.5 ? 1.0 : 0.4;
    fragColor = colour;
}
