#version 450 compatibility
// As depthBlit.fs over a multisampled scene depth: the nearest of the
// pixel's samples, so that whatever covers part of the pixel hides the
// volume behind it.
in vec2 v_screen;
out vec4 o_depth;

uniform sampler2DMS u_texture;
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
    int samples = textureSamples(u_texture);
    float depth = 1.0;
    for (int i = 0; i < samples; ++i)
        depth = min(depth, texelFetch(u_texture, pixel, i).r);
    o_depth = vec4(depth, 0.0, 0.0, 1.0);
}
