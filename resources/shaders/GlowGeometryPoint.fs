#version 450 compatibility
// A glowing disc: a hot core that fades to nothing at the rim.
in vec2 g_offset;
flat in vec4 g_color;

out vec4 fragColor;

void main()
{
    float d = length(g_offset);
    if (d >= 1.0)
        discard;
    float glow = 1.0 - d;
    glow = glow * glow * (3.0 - 2.0 * glow);
    float alpha = g_color.a * glow;
    if (alpha < 1.0 / 255.0)
        discard;
    fragColor = vec4(mix(g_color.rgb, vec3(1.0), 0.3 * glow * glow * glow * glow), alpha);
}
