#version 450 compatibility
// An icon check box: the icon (u_texture) in its own colours over a frame in
// u_color that shows while the box is checked (u_checked 1).
in vec2 v_uv;
in vec2 v_local;
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_checked;
uniform vec2 u_dimensionsInPixels;
out vec4 fragColor;

void main()
{
    vec4 icon = texture(u_texture, v_uv);
    vec2 p = abs(v_local) * u_dimensionsInPixels;
    float frame = max(2.0, 0.06 * min(u_dimensionsInPixels.x, u_dimensionsInPixels.y));
    bool onFrame = any(greaterThan(p, u_dimensionsInPixels - vec2(frame)));
    vec4 ring = onFrame && u_checked > 0.5 ? u_color : vec4(0.0);
    fragColor = vec4(mix(ring.rgb, icon.rgb, icon.a), max(ring.a, icon.a));
}
