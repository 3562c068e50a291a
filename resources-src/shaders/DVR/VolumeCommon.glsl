// What every volume program shares: the block contract of the drawing pass
// (samplers on their units, block matrices, cut planes, region, masks, head
// clipping), the ray of the fragment inside the block, and the channel
// controls of the visualisation sliders.
//
// Frames: the block's own frame has its origin at the block's centre and the
// block box is [-u_map, u_map] (object units); u_W carries it to the world.
// Texture coordinates of the block are (p + u_map) / (2 u_map).
//
// The volume target is composited front to back by the programs themselves
// (the pass draws blocks without blending): u_texture holds what the nearer
// blocks left at this pixel.

in vec2 v_screen;
out vec4 o_color;

layout(binding = 0) uniform sampler3D u_voxels;
layout(binding = 2) uniform sampler2D u_noise;
layout(binding = 3) uniform sampler2D u_texture;
// The scene's depth in window units (0 near plane, 1 far plane or nothing),
// one texel per volume-target pixel.
layout(binding = 4) uniform sampler2D u_depth;
// Colour map: palette or transfer-function table, one texel wide; row 0 is
// the highest intensity.
layout(binding = 5) uniform sampler2D u_colormap;
// Mask ids as normalised 16-bit values, and the 256 x 256 table of mask
// colours addressed by the id's low (x) and high (y) byte.
layout(binding = 6) uniform sampler3D u_mask;
layout(binding = 7) uniform sampler2D u_maskColors;

// A foveated pass draws each block as one rectangle of the warped target
// (u_gridLookup 1): the screen point of a pixel is then the one the warped
// grid's triangles interpolate there. The grid's points (x', y', u, v), its
// columns and rows, the cells the block covers (first column and row, end
// column and row) and the warp strength.
layout(binding = 8) uniform samplerBuffer u_warpedGrid;
uniform int u_gridLookup;
uniform ivec2 u_gridSize;
uniform ivec4 u_gridCells;
uniform float u_gridWarp;

uniform mat4 u_IWVP;
uniform mat4 u_W;
uniform mat4 u_View;
uniform vec3 u_map;
// The largest value of the block's first channel (set for every block).
// A caller that never sets it gets no limit: every sample may count.
uniform float u_blockMaximum = 3.0e38;
// The block's brick grid: per brick of u_brickSize^3 voxels the largest
// first-channel value a sample inside the brick can take (the brick and the
// voxel on each side of it). 0: the block has no grid.
layout(binding = 9) uniform sampler3D u_bricks;
uniform int u_brickSize = 0;
// The smallest maximum of any of its bricks.
uniform float u_brickFloor = 0.0;
// Where the volume's voxels end in the block, in texture coordinates: a
// block at the volume's far sides holds padding beyond them. Rays stop at
// the end, and samples reach no further than the last voxel's centre, so the
// padding's zeros never blend into the edge voxels (a one-plane image is a
// whole slab of its own values, not a fading one).
uniform vec3 u_dataEnd = vec3(1.0);
uniform vec3 u_fetchEnd = vec3(1.0);
// The block box normalised to the volume box.
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_colorMatrix;
uniform mat4 u_roiITransform;
uniform mat4 u_maskSampleTransform;
uniform int u_planeSize;
uniform vec4 u_planeList[10];
// View-space z of the volume's near and far ends.
uniform vec2 u_zRange;
// World units per object unit.
uniform float u_scale;
uniform vec3 u_headPosition;
uniform int u_useHeadClipping;
uniform float u_headClippingRadius;
uniform int u_distanceFade;
uniform vec2 u_noise_vec2;
uniform int u_showMaskedVoxels;
uniform int u_showInvisiblyMaskedVoxels;
uniform int u_showUnmaskedVoxels;
uniform int u_showMaskLayer;
// Whether the project shows masks (a mask block is bound on unit 6).
uniform int u_masksEnabled;
uniform float u_maskBlank;

// Channel controls, in shader units (normalised intensities, factors and
// exponents).
uniform float u_intensity;
#ifndef RGBA_BRIGHTNESS
uniform vec3 u_intensity_rgb;
uniform float u_intensity_alpha;
#endif
uniform float u_contrast;
uniform vec4 u_channelContrasts;
uniform vec2 u_threshold;
uniform vec2 u_select;
uniform vec4 u_channelThresholdsLow;
uniform vec4 u_channelThresholdsHigh;
uniform vec4 u_channelWindowsLow;
uniform vec4 u_channelWindowsHigh;

// Opacity per world unit of a fully bright sample at opacity 1.
const float kDensity = 10.0;
const int kMaxSteps = 2048;

// --- The ray ---------------------------------------------------------------

vec3 Unproject(vec2 screen, float clipZ)
{
    vec4 p = u_IWVP * vec4(screen, clipZ, 1.0);
    return p.xyz / p.w;
}

// The screen point of pixel p of the target in the grid triangle (a, b, c)
// of grid points; false when p lies outside it.
bool InGridTriangle(vec2 p, ivec3 corners, vec2 size, out vec2 screen)
{
    vec4 a = texelFetch(u_warpedGrid, corners.x);
    vec4 b = texelFetch(u_warpedGrid, corners.y);
    vec4 c = texelFetch(u_warpedGrid, corners.z);
    vec2 pa = (a.xy * 0.5 + 0.5) * size;
    vec2 e1 = (b.xy * 0.5 + 0.5) * size - pa;
    vec2 e2 = (c.xy * 0.5 + 0.5) * size - pa;
    vec2 q = p - pa;
    float area = e1.x * e2.y - e2.x * e1.y;
    if (area == 0.0)
        return false;
    float wb = (q.x * e2.y - e2.x * q.y) / area;
    float wc = (e1.x * q.y - q.x * e1.y) / area;
    float wa = 1.0 - wb - wc;
    screen = wa * a.zw + wb * b.zw + wc * c.zw;
    return min(wa, min(wb, wc)) >= -1e-5;
}

// The screen point whose ray this fragment carries: the grid's, or found in
// the warped grid. A pixel outside the block's cells is not drawn.
vec2 ScreenPoint()
{
    if (u_gridLookup == 0)
        return v_screen;
    vec2 size = vec2(textureSize(u_texture, 0));
    vec2 p = gl_FragCoord.xy;
    // The radial warp inverted (r' = r / ((1 - r) / s + r)) gives the cell
    // the pixel lies in or next to.
    vec2 w = p / size * 2.0 - 1.0;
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
        if (InGridTriangle(p, ivec3(a, a + 1, above), size, screen) ||
            InGridTriangle(p, ivec3(a + 1, above + 1, above), size, screen))
        {
            if (any(lessThan(c, u_gridCells.xy)) || any(greaterThanEqual(c, u_gridCells.zw)))
                discard;
            return screen;
        }
    }
    discard;
    return v_screen;
}

// The fragment's ray in the block frame, o + t d, t from 0 (near plane) to 1
// (far plane), limited to the block box and to the scene drawn so far.
// False when nothing of the ray is left.
bool BlockRay(out vec3 o, out vec3 d, out float t0, out float t1)
{
    vec2 screen = ScreenPoint();
    o = Unproject(screen, -1.0);
    d = Unproject(screen, 1.0) - o;
    vec3 safe = mix(vec3(1e-20), d, greaterThan(abs(d), vec3(1e-20)));
    vec3 a = (-u_map - o) / safe;
    vec3 b = (u_map * (2.0 * u_dataEnd - 1.0) - o) / safe;
    vec3 lo = min(a, b);
    vec3 hi = max(a, b);
    t0 = max(max(lo.x, lo.y), max(lo.z, 0.0));
    t1 = min(min(hi.x, hi.y), min(hi.z, 1.0));
    float sceneDepth = texelFetch(u_depth, ivec2(gl_FragCoord.xy), 0).r;
    if (sceneDepth < 1.0)
    {
        vec3 s = Unproject(screen, sceneDepth * 2.0 - 1.0);
        t1 = min(t1, dot(s - o, d) / dot(d, d));
    }
    return t0 < t1;
}

// The step in voxels (the render's "Quality"; renders without it step by one).
uniform float u_quality = 1.0;

// Step along t of about u_quality voxels, and the number of steps over
// [t0, t1].
float StepLength(vec3 d, float t0, float t1, out int steps)
{
    vec3 voxel = 2.0 * u_map / vec3(textureSize(u_voxels, 0));
    float stepBlock = max(min(voxel.x, min(voxel.y, voxel.z)) * clamp(u_quality, 0.25, 8.0), 1e-6);
    float lengthBlock = (t1 - t0) * length(d);
    steps = clamp(int(ceil(lengthBlock / stepBlock)), 1, kMaxSteps);
    return (t1 - t0) / float(steps);
}

// A start offset of less than one step, from the noise texture, against
// banding. A whole step (a texel of 255 read at its centre) would put the
// first sample where the ray leaves the block: a ray with less than a step
// in it, at the volume's silhouette, would take no sample at all.
float Jitter()
{
    vec2 at = gl_FragCoord.xy / vec2(textureSize(u_noise, 0)) + u_noise_vec2;
    return min(textureLod(u_noise, at, 0.0).r, 255.0 / 256.0);
}

vec3 TexturePoint(vec3 p)
{
    return (p + u_map) / (2.0 * u_map);
}

// The texture point a voxel fetch reads: within the volume's voxels.
vec3 VoxelPoint(vec3 uvw)
{
    return min(uvw, u_fetchEnd);
}

// --- What is shown of the block ---------------------------------------------

// Cut planes (kept where a p + b >= 0; an all-zero plane is unused), the
// region of interest and the head's clipping sphere.
bool Clipped(vec3 p, vec3 uvw)
{
#ifdef CUT_PLANE
    for (int i = 0; i < u_planeSize && i < 10; ++i)
    {
        vec4 plane = u_planeList[i];
        if (plane != vec4(0.0) && dot(plane.xyz, p) + plane.w < 0.0)
            return true;
    }
#endif
#ifdef ROI
    vec3 inRegion = (u_roiITransform * vec4(mix(u_bbMin, u_bbMax, uvw), 1.0)).xyz;
    if (any(lessThan(inRegion, vec3(0.0))) || any(greaterThan(inRegion, vec3(1.0))))
        return true;
#endif
    vec3 fromHead = (p - u_headPosition) * u_scale;
    if (u_useHeadClipping != 0 && dot(fromHead, fromHead) < u_headClippingRadius * u_headClippingRadius)
        return true;
    return false;
}

// The part of the ray o + t d that the cut planes and the region keep, as
// [x, y] (empty when x > y): both are convex, so one span per ray replaces
// the per-sample tests of Clipped with a comparison of t.
vec2 KeptSpan(vec3 o, vec3 d)
{
    vec2 span = vec2(-1.0e30, 1.0e30);
#ifdef CUT_PLANE
    for (int i = 0; i < u_planeSize && i < 10; ++i)
    {
        vec4 plane = u_planeList[i];
        if (plane == vec4(0.0))
            continue;
        float at = dot(plane.xyz, o) + plane.w;
        float along = dot(plane.xyz, d);
        if (along > 0.0)
            span.x = max(span.x, -at / along);
        else if (along < 0.0)
            span.y = min(span.y, -at / along);
        else if (at < 0.0)
            span = vec2(1.0e30, -1.0e30);
    }
#endif
#ifdef ROI
    // The region point of a block point is affine in it.
    vec3 a = (u_roiITransform * vec4(mix(u_bbMin, u_bbMax, TexturePoint(o)), 1.0)).xyz;
    vec3 b = (u_roiITransform * vec4(mix(u_bbMin, u_bbMax, TexturePoint(o + d)), 1.0)).xyz - a;
    for (int k = 0; k < 3; ++k)
    {
        if (b[k] != 0.0)
        {
            float enter = -a[k] / b[k];
            float leave = (1.0 - a[k]) / b[k];
            span.x = max(span.x, min(enter, leave));
            span.y = min(span.y, max(enter, leave));
        }
        else if (a[k] < 0.0 || a[k] > 1.0)
            span = vec2(1.0e30, -1.0e30);
    }
#endif
    return span;
}

// The part of the ray inside the head's clipping sphere, open (x, y); empty
// (x >= y) without head clipping.
vec2 HeadSpan(vec3 o, vec3 d)
{
    vec3 e = (o - u_headPosition) * u_scale;
    vec3 f = d * u_scale;
    float a = dot(f, f);
    float b = dot(e, f);
    float c = dot(e, e) - u_headClippingRadius * u_headClippingRadius;
    float disc = b * b - a * c;
    if (u_useHeadClipping == 0 || a <= 0.0 || disc <= 0.0)
        return vec2(0.0, -1.0);
    float root = sqrt(disc);
    return vec2((-b - root) / a, (-b + root) / a);
}

// Fades what lies beyond one world unit from the head out by two.
float DistanceFade(vec3 p)
{
    if (u_distanceFade == 0)
        return 1.0;
    return clamp(2.0 - distance(p, u_headPosition) * u_scale, 0.0, 1.0);
}

// The mask at a block point: the colour of its id (alpha 0 for no mask) and
// whether the voxel is shown at all.
vec4 MaskColor(vec3 uvw, out bool shown)
{
    // Without masks every voxel is unmasked: no mask fetch per sample.
    if (u_masksEnabled == 0)
    {
        shown = u_showUnmaskedVoxels != 0;
        return vec4(0.0);
    }
    vec3 at = (u_maskSampleTransform * vec4(uvw, 1.0)).xyz;
    uint id = uint(textureLod(u_mask, at, 0.0).r * 65535.0 + 0.5);
    if (id == 0u)
    {
        shown = u_showUnmaskedVoxels != 0;
        return vec4(0.0);
    }
    vec4 color = texelFetch(u_maskColors, ivec2(int(id & 255u), int(id >> 8u)), 0);
    shown = color.a > 0.0 ? u_showMaskedVoxels != 0 : u_showInvisiblyMaskedVoxels != 0;
    return u_showMaskLayer != 0 ? color : vec4(0.0);
}

// --- Channel controls ---------------------------------------------------------

vec4 Channels(vec4 raw);

// The sample at t along the ray: its block and texture points, its raw
// value, the shown intensity of its channels and its mask colour; false
// where it is clipped away or its mask hides it.
bool SampleAt(vec3 o, vec3 d, float t, out vec3 p, out vec3 uvw, out vec4 raw, out vec4 v, out vec4 mask)
{
    p = o + t * d;
    uvw = TexturePoint(p);
    if (Clipped(p, uvw))
        return false;
    raw = texture(u_voxels, VoxelPoint(uvw));
    v = Channels(raw);
    bool shown;
    mask = MaskColor(uvw, shown);
    return shown;
}

// Set by callers that know every contrast is 1 (see LeanSamples): the
// compiler then drops the pow where the flag is a constant.
bool g_linearContrast = false;

// One channel: window to 0..1, hidden outside the threshold, contrast as an
// exponent, then the brightness factor.
float Channel(float x, vec2 window, vec2 threshold, float contrast, float brightness)
{
    if (x < threshold.x || x > threshold.y)
        return 0.0;
    float y = clamp((x - window.x) / max(window.y - window.x, 1e-6), 0.0, 1.0);
    return brightness * (g_linearContrast ? y : pow(y, contrast));
}

// Channel 0's window as y = x * scale + offset (see Channel), for loops
// that take the window once per ray instead of once per sample.
vec2 WindowScaleOffset(vec2 window)
{
    float scale = 1.0 / max(window.y - window.x, 1e-6);
    return vec2(scale, -window.x * scale);
}

// Channel c's window and threshold: the global ones narrowed by the channel's.
vec2 ChannelWindow(int c)
{
    float lo = max(u_select.x, u_channelWindowsLow[c]);
    float hi = min(u_select.y, u_channelWindowsHigh[c]);
    return vec2(min(lo, hi), hi);
}

vec2 ChannelThreshold(int c)
{
    float lo = max(u_threshold.x, u_channelThresholdsLow[c]);
    float hi = min(u_threshold.y, u_channelThresholdsHigh[c]);
    return vec2(min(lo, hi), hi);
}

#ifdef RGBA_BRIGHTNESS
// The slice render takes the four channel factors in one vector.
uniform vec4 u_intensity_rgba;
float ChannelBrightness(int c)
{
    return u_intensity * u_intensity_rgba[c];
}
#else
float ChannelBrightness(int c)
{
    return u_intensity * (c < 3 ? u_intensity_rgb[c] : u_intensity_alpha);
}
#endif

// The shown intensity of every channel of a raw sample (0 where hidden).
vec4 Channels(vec4 raw)
{
#ifdef COLORRGB
    vec4 v;
    for (int c = 0; c < 4; ++c)
        v[c] = Channel(raw[c], ChannelWindow(c), ChannelThreshold(c), u_contrast * u_channelContrasts[c],
                       ChannelBrightness(c));
    return v;
#else
    return vec4(Channel(raw.r, u_select, u_threshold, u_contrast * u_channelContrasts.x, u_intensity), 0.0, 0.0,
                0.0);
#endif
}

// The windowed level of channel 0 before brightness, for colour maps.
float Level(float x)
{
    float y = clamp((x - u_select.x) / max(u_select.y - u_select.x, 1e-6), 0.0, 1.0);
    return pow(y, u_contrast * u_channelContrasts.x);
}

// Colour map entry of a level: t = 1 - level, so row 0 is the highest.
vec4 ColorMap(float level)
{
    return texture(u_colormap, vec2(0.5, 1.0 - clamp(level, 0.0, 1.0)));
}

// The channels' mixed colour: the colour matrix's columns are the channel
// colours.
vec3 ChannelColor(vec4 v)
{
    return (u_colorMatrix * v).rgb;
}

float Strongest(vec4 v)
{
    return max(max(v.r, v.g), max(v.b, v.a));
}

// View-space depth of a block point between the volume's near (0) and far
// (1) ends.
float DepthLevel(vec3 p)
{
    float z = (u_View * u_W * vec4(p, 1.0)).z;
    return clamp((u_zRange.x - z) / max(u_zRange.x - u_zRange.y, 1e-6), 0.0, 1.0);
}

// A hue ramp from red (near) over green to blue (far).
vec3 DepthColor(float level)
{
    return clamp(vec3(1.0 - 2.0 * level, 1.0 - abs(2.0 * level - 1.0), 2.0 * level - 1.0), 0.0, 1.0);
}

// Central differences of channel 0 in texture space, in units per voxel.
vec3 Gradient(vec3 uvw)
{
    vec3 h = 1.0 / vec3(textureSize(u_voxels, 0));
    return vec3(texture(u_voxels, VoxelPoint(uvw + vec3(h.x, 0, 0))).r -
                    texture(u_voxels, VoxelPoint(uvw - vec3(h.x, 0, 0))).r,
                texture(u_voxels, VoxelPoint(uvw + vec3(0, h.y, 0))).r -
                    texture(u_voxels, VoxelPoint(uvw - vec3(0, h.y, 0))).r,
                texture(u_voxels, VoxelPoint(uvw + vec3(0, 0, h.z))).r -
                    texture(u_voxels, VoxelPoint(uvw - vec3(0, 0, h.z))).r) *
           0.5;
}

// --- Compositing ---------------------------------------------------------------

// What the nearer blocks left here, premultiplied. Programs that write
// straight colour (the emission models) store it straight, and read it back
// the same way. A pixel whose ray misses the block, or to which the block
// can add nothing, is discarded rather than written back: blocks that no
// ray meets both are drawn without a barrier between them, and their
// pixels must not be written by the other. Read after BlockRay, which
// discards the pixels outside the block's cells.
vec4 Behind(bool straight)
{
    vec4 c = texelFetch(u_texture, ivec2(gl_FragCoord.xy), 0);
    return straight ? vec4(c.rgb * c.a, c.a) : c;
}

vec4 Store(vec4 premultiplied, bool straight)
{
    if (!straight)
        return premultiplied;
    return premultiplied.a > 0.0 ? vec4(premultiplied.rgb / premultiplied.a, premultiplied.a) : vec4(0.0);
}

// Front-to-back: a sample of colour c (straight) and opacity a behind acc.
void Under(inout vec4 acc, vec3 c, float a)
{
    float w = (1.0 - acc.a) * a;
    acc.rgb += c * w;
    acc.a += w;
}

// Opacity of a segment of world length dw through intensity v.
float SegmentOpacity(float v, float opacity, float dw)
{
    return 1.0 - exp(-kDensity * opacity * v * dw);
}
