#version 450 compatibility
// As depthBlit.fs over a multisampled scene depth: the nearest of the
// pixel's samples, so that whatever covers part of the pixel hides the
// volume behind it.
in vec2 v_screen;
in vec2 v_target;
out vec4 o_depth;

uniform sampler2DMS u_texture;
uniform vec2 u_size;

// A foveated pass copies the whole target as one rectangle (u_gridLookup 1):
// the screen point of a pixel is then the one the warped grid's triangles
// interpolate there, as the ray casters find it. The grid's points
// (x', y', u, v), its columns and rows and the warp strength.
layout(binding = 8) uniform samplerBuffer u_warpedGrid;
uniform int u_gridLookup;
uniform ivec2 u_gridSize;
uniform float u_gridWarp;

// The screen point of target point p (clip coordinates) in the grid
// triangle (a, b, c); false when p lies outside it.
bool InGridTriangle(vec2 p, ivec3 corners, out vec2 screen)
{
    vec4 a = texelFetch(u_warpedGrid, corners.x);
    vec4 b = texelFetch(u_warpedGrid, corners.y);
    vec4 c = texelFetch(u_warpedGrid, corners.z);
    vec2 e1 = b.xy - a.xy;
    vec2 e2 = c.xy - a.xy;
    vec2 q = p - a.xy;
    float area = e1.x * e2.y - e2.x * e1.y;
    if (area == 0.0)
        return false;
    float wb = (q.x * e2.y - e2.x * q.y) / area;
    float wc = (e1.x * q.y - q.x * e1.y) / area;
    float wa = 1.0 - wb - wc;
    screen = wa * a.zw + wb * b.zw + wc * c.zw;
    return min(wa, min(wb, wc)) >= -1e-5;
}

vec2 ScreenPoint()
{
    if (u_gridLookup == 0)
        return v_screen;
    // The radial warp inverted (r' = r / ((1 - r) / s + r)) gives the cell
    // the point lies in or next to.
    vec2 w = v_target;
    float rw = length(w);
    float below = 1.0 - rw * (1.0 - 1.0 / u_gridWarp);
    float r = below > 0.0 ? rw / (u_gridWarp * below) : 2.0;
    vec2 uv = rw > 0.0 ? w * (r / rw) : w;
    ivec2 last = u_gridSize - 2;
    ivec2 cell = clamp(ivec2(floor((uv + 1.0) * 0.5 * vec2(u_gridSize - 1))), ivec2(0), last);
    const ivec2 kNear[9] = ivec2[9](ivec2(0, 0), ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1), ivec2(-1, -1),
                                    ivec2(1, -1), ivec2(-1, 1), ivec2(1, 1));
    for (int k = 0; k < 9; ++k)
    {
        ivec2 c = clamp(cell + kNear[k], ivec2(0), last);
        int a = c.y * u_gridSize.x + c.x;
        int above = a + u_gridSize.x;
        vec2 screen;
        if (InGridTriangle(v_target, ivec3(a, a + 1, above), screen) ||
            InGridTriangle(v_target, ivec3(a + 1, above + 1, above), screen))
            return screen;
    }
    // Outside every triangle: the grid would not have drawn the pixel.
    discard;
    return v_screen;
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
