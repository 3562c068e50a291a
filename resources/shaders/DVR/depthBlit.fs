#version 450 compatibility
// The scene's window depth (0 near plane, 1 far plane) at the screen pixel
// of this target pixel.
in vec2 v_screen;
out vec4 o_depth;

uniform sampler2D u_texture;
// The screen (viewport) size in pixels.
uniform vec2 u_size;

// A foveated pass copies the whole target as one rectangle (u_screenMap 1):
// the screen point of a pixel is then the one the warped grid's triangles
// interpolate there, kept per target pixel in u_screenPoints (x beyond 2
// where the grid does not reach).
layout(binding = 8) uniform sampler2D u_screenPoints;
uniform int u_screenMap;

vec2 ScreenPoint()
{
    if (u_screenMap == 0)
        return v_screen;
    vec4 point = texelFetch(u_screenPoints, ivec2(gl_FragCoord.xy), 0);
    if (point.x > 2.0)
        discard;
    return point.xy;
}

void main()
{
    ivec2 pixel = clamp(ivec2((ScreenPoint() * 0.5 + 0.5) * u_size), ivec2(0), ivec2(u_size) - 1);
    o_depth = vec4(texelFetch(u_texture, pixel, 0).r, 0.0, 0.0, 1.0);
}
