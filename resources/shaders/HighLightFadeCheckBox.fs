#version 450 compatibility
// An icon that cannot be chosen now (an option hidden by another, or a
// palette): its colours washed towards grey and half transparent. The
// checked frame shows as in HighLightCheckBox.fs.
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
    float grey = dot(icon.rgb, vec3(0.299, 0.587, 0.114));
    vec3 faded = mix(icon.rgb, vec3(grey), 0.7) * 0.5;
    vec2 p = abs(v_local) * u_dimensionsInPixels;
    float frame = max(2.0, 0.06 * min(u_dimensionsInPixels.x, u_dimensionsInPixels.y));
    bool onFrame = any(greaterThan(p, u_dimensionsInPixels - vec2(frame)));
    vec4 ring = onFrame && u_checked > 0.5 ? u_color : vec4(0.0);
    float alpha = icon.a * 0.5;
    fragColor = vec4(mix(ring.rgb, faded, alpha), max(ring.a, alpha));
}
