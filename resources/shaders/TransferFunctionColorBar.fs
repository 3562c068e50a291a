#version 450 compatibility
// The transfer-function menu's colour bar: the table's colour at each
// position (u_colors: entry k is position k / 255; entry 255 repeats 254),
// opaque, with the table's opacity as a dark band along the bottom edge.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_colors[256];
out vec4 fragColor;

void main()
{
    float x = clamp(0.5 + 0.5 * v_local.x, 0.0, 1.0);
    float y = 0.5 + 0.5 * v_local.y;
    float t = x * 255.0;
    int k = min(int(t), 254);
    vec4 entry = mix(u_colors[k], u_colors[k + 1], t - float(k));
    vec3 colour = entry.rgb;
    if (y < 0.15)
        colour = mix(vec3(0.0), colour, entry.a);
    fragColor = vec4(colour, 1.0);
}
