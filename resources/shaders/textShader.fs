#version 450 compatibility
// The atlas holds the fill coverage in green and the outline (or a copy of
// the fill) in red. The fill takes the text colour, the outline around it
// black; the outer edge of either sets the alpha.
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
out vec4 fragColor;

void main()
{
    vec2 coverage = texture(u_texture, v_uv).rg;
    float fill = coverage.g;
    float mask = max(coverage.r, fill);
    float share = mask > 0.0 ? fill / mask : 0.0;
    fragColor = vec4(v_color.rgb * share, v_color.a * mask);
}
