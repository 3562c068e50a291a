#version 450 compatibility
// A glowing line: brightest on its axis, fading to nothing at its edges and
// round ends.
in float g_along;
in float g_across;
in vec4 g_color;
flat in float g_length;
flat in float g_radius0;
flat in float g_radius1;

out vec4 fragColor;

void main()
{
    float d = abs(g_across);
    if (g_along < 0.0)
        d = length(vec2(g_along / g_radius0, g_across));
    else if (g_along > g_length)
        d = length(vec2((g_along - g_length) / g_radius1, g_across));
    if (d >= 1.0)
        discard;
    float glow = 1.0 - d;
    glow = glow * glow * (3.0 - 2.0 * glow);
    float alpha = g_color.a * glow;
    if (alpha < 1.0 / 255.0)
        discard;
    fragColor = vec4(mix(g_color.rgb, vec3(1.0), 0.3 * glow * glow * glow * glow), alpha);
}
