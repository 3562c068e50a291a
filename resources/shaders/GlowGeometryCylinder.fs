#version 450 compatibility
// A glowing cylinder: shaded across as a round body, with a bright axis.
in float g_across;
in vec4 g_color;

out vec4 fragColor;

void main()
{
    float c = abs(g_across);
    if (c >= 1.0)
        discard;
    // How much the surface faces the viewer.
    float facing = sqrt(1.0 - c * c);
    vec3 rgb = g_color.rgb * (0.45 + 0.55 * facing) + vec3(0.2) * pow(facing, 16.0);
    fragColor = vec4(rgb, g_color.a * (0.6 + 0.4 * facing));
}
