#version 450 compatibility
// A textured plane with rounded corners (a radius of 15 % of its shorter
// side, measured in the texture pixels of u_textureTransform).
in vec2 g_uv;
in vec4 g_color;

uniform sampler2D u_texture;
uniform vec4 u_textureTransform;

out vec4 fragColor;

void main()
{
    vec2 size = u_textureTransform.xy;
    if (!(size.x > 0.0) || !(size.y > 0.0))
        size = vec2(1.0);
    vec2 p = g_uv * size;
    float radius = 0.15 * min(size.x, size.y);
    // Distance outside the rounded rectangle (negative inside).
    vec2 q = max(vec2(radius) - p, vec2(0.0)) + max(p - (size - vec2(radius)), vec2(0.0));
    float outside = length(q) - radius;
    float coverage = clamp(0.5 - outside / max(fwidth(outside), 1e-6), 0.0, 1.0);
    vec4 color = texture(u_texture, g_uv) * g_color;
    color.a *= coverage;
    if (color.a < 1.0 / 255.0)
        discard;
    fragColor = color;
}
