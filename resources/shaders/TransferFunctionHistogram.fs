#version 450 compatibility
// The transfer-function menu's histogram: the volume's intensity histogram
// (u_histogram, one vec4 per bin, 0 to 1 of the height) as bars in the
// transfer function's colours, the opacity curve of the table (u_colors:
// entry k is position k / 255, its alpha the opacity; entry 255 repeats
// 254) in u_opacityColor, and a ring at each opacity point (u_opacityAnchors,
// (position, opacity) pairs, the first u_numOpacityAnchors of them). The
// menu uploads the arrays itself and never more anchors than the array
// holds (TransferFunctionMenuState::k_maxOpacityAnchors).
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_histogram[256];
uniform vec4 u_colors[256];
uniform vec4 u_opacityColor;
uniform int u_numOpacityAnchors;
uniform vec2 u_opacityAnchors[128];
uniform vec4 u_color;
out vec4 fragColor;

// The table at a position, between its entries.
vec4 Table(float x)
{
    float t = clamp(x, 0.0, 1.0) * 255.0;
    int k = min(int(t), 254);
    return mix(u_colors[k], u_colors[k + 1], t - float(k));
}

void main()
{
    float x = 0.5 + 0.5 * v_local.x;
    float y = 0.5 + 0.5 * v_local.y;
    vec2 pixel = vec2(fwidth(x), fwidth(y));
    vec4 entry = Table(x);
    vec4 colour = u_color;

    // Under the curve a faint wash of the colour, the bars in full.
    vec4 bins = u_histogram[clamp(int(x * 256.0), 0, 255)];
    float height = max(max(bins.x, bins.y), max(bins.z, bins.w));
    if (y <= entry.a)
        colour = mix(colour, vec4(entry.rgb, 1.0), 0.25);
    if (y <= height)
        colour = vec4(entry.rgb * 0.85, 1.0);

    // The curve, about two pixels wide whatever its slope.
    float slope = (Table(x + pixel.x).a - Table(x - pixel.x).a) * 0.5 / pixel.x;
    float distance = abs(y - entry.a) / (pixel.y * sqrt(1.0 + pow(slope * pixel.x / pixel.y, 2.0)));
    colour = mix(colour, u_opacityColor, clamp(2.0 - distance, 0.0, 1.0));

    int anchors = clamp(u_numOpacityAnchors, 0, 128);
    for (int i = 0; i < anchors; ++i)
    {
        float d = length((vec2(x, y) - u_opacityAnchors[i]) / pixel);
        if (d < 9.0)
            colour = d < 6.0 ? vec4(1.0) : u_opacityColor;
    }
    fragColor = colour;
}
