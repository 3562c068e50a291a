#version 450 compatibility
// The colour picker's square for the hue u_color (display colour, fully
// saturated): saturation grows from white at the left to the hue at the
// right, value from black at the bottom to full at the top. The menu reads
// the colour back from the view's sRGB frame buffer as it is shown, so the
// square is written linear: the buffer's encoding gives back the display
// value.
in vec2 v_uv;
in vec2 v_local;
uniform vec3 u_color;
out vec4 fragColor;

vec3 Linear(vec3 display)
{
    vec3 low = display / 12.92;
    vec3 high = pow((display + 0.055) / 1.055, vec3(2.4));
    return mix(high, low, vec3(lessThanEqual(display, vec3(0.04045))));
}

void main()
{
    float saturation = clamp(0.5 + 0.5 * v_local.x, 0.0, 1.0);
    float value = clamp(0.5 + 0.5 * v_local.y, 0.0, 1.0);
    vec3 display = mix(vec3(1.0), clamp(u_color, 0.0, 1.0), saturation) * value;
    fragColor = vec4(Linear(display), 1.0);
}
