#version 450 compatibility
// The multipurpose ray caster. Without a mode option the samples are
// composited front to back with an opacity that grows with their intensity
// ("average"); EMISSION is the emission-absorption model ("absorption"),
// IMPROVED_EMISSION_MODEL adds absorption per colour; MAXPROJECTION keeps
// the brightest sample. COLORMAP colours by the colour map, ZMAP by depth,
// GRAD by the gradient's strength; COLORRGB mixes up to four channels with
// the channel colours and DIFF shows the difference of the first two.
#include "VolumeCommon.glsl"

// LEAN_SAMPLES builds the program the drawing pass uses only where
// LeanSamples holds: the full loops, which llvmpipe runs once per fragment
// even where no lane takes them, are then left out.
#ifdef LEAN_SAMPLES
const bool kLean = true;
#else
const bool kLean = false;
#endif

// Whether the mask and the distance fade leave every sample as it is: no
// masks, every unmasked voxel shown, no fade.
bool NoMaskOrFade()
{
    return kLean || (u_masksEnabled == 0 && u_showUnmaskedVoxels != 0 && u_distanceFade == 0);
}

// The same, and a linear contrast.
bool LeanSamples()
{
    return kLean || (NoMaskOrFade() && u_contrast == 1.0 && u_channelContrasts == vec4(1.0));
}

// Opacity factor of the compositing models.
uniform float u_opacity;

#if defined(EMISSION) || defined(IMPROVED_EMISSION_MODEL)
const bool kStraight = true;
#else
const bool kStraight = false;
#endif

// The colour map's opacity of the last sample (maximum projection).
float g_mapAlpha = 1.0;

// Colour and strength of one sample at block point p. Without full, the
// mask, the distance fade and the contrast exponent are left out (the
// caller knows they change nothing): a branch on a uniform still costs its
// body on a software rasteriser, a constant argument does not.
void SampleOfRaw(vec4 raw, vec3 p, vec3 uvw, out vec3 color, out float strength, const bool full)
{
#ifdef DIFF
    raw = vec4(max(raw.r - raw.g, 0.0), max(raw.g - raw.r, 0.0), 0.0, 0.0);
#endif
    vec4 v = Channels(raw);
#ifdef GRAD
    float edge = clamp(length(Gradient(uvw)) * 8.0, 0.0, 1.0);
    v.r = v.r > 0.0 ? u_intensity * edge : 0.0;
#endif
    strength = Strongest(v);
#if defined(COLORMAP)
    vec4 mapped = ColorMap(Level(raw.r));
#ifdef ZMAP
    mapped = ColorMap(DepthLevel(p));
#endif
    color = mapped.rgb;
#ifdef MAXPROJECTION
    // The brightest sample shows its map entry as it stands.
    g_mapAlpha = mapped.a;
#else
    strength *= mapped.a;
#endif
#elif defined(ZMAP)
    color = DepthColor(DepthLevel(p));
#elif defined(COLORRGB)
    color = strength > 0.0 ? ChannelColor(v) / strength : vec3(0.0);
#else
    // ChannelColor of channel 0 alone: the colour matrix's first column.
    color = u_colorMatrix[0].rgb;
#endif
    if (full)
    {
        bool shown;
        vec4 mask = MaskColor(uvw, shown);
        if (!shown)
            strength = 0.0;
        else if (mask.a > 0.0)
        {
            if (u_maskBlank > 0.0)
                strength = max(strength, mask.a);
            color = mix(color, mask.rgb, mask.a);
        }
        strength *= DistanceFade(p);
    }
}

void Sample(vec3 p, vec3 uvw, out vec3 color, out float strength, const bool full)
{
    SampleOfRaw(textureLod(u_voxels, VoxelPoint(uvw), 0.0), p, uvw, color, strength, full);
}

// Adds one sample of a segment of world length dw to what lies in front.
#if defined(MAXPROJECTION)
// The strongest sample so far is kept in alpha, its colour premultiplied
// (with a colour map: the map entry weighted by its own opacity, so that the
// maximum shows the entry of the maximum).
void Accumulate(inout vec4 acc, vec3 color, float strength, float dw)
{
    strength = min(strength, 1.0);
#ifdef COLORMAP
    if (strength > acc.a)
        acc = vec4(color * g_mapAlpha, strength);
#else
    if (strength > acc.a)
        acc = vec4(color * strength, strength);
#endif
}
#elif defined(IMPROVED_EMISSION_MODEL)
// Each colour is absorbed on its own: transmittance per channel.
vec3 g_transmittance = vec3(1.0);
void Accumulate(inout vec4 acc, vec3 color, float strength, float dw)
{
    if (strength <= 0.0)
        return;
    vec3 absorbed = 1.0 - exp(-kDensity * u_opacity * strength * dw * (1.0 - color * 0.5));
    acc.rgb += g_transmittance * color * min(strength, 1.0) * absorbed;
    g_transmittance *= 1.0 - absorbed;
    acc.a = 1.0 - dot(g_transmittance, vec3(1.0 / 3.0));
}
#elif defined(EMISSION)
void Accumulate(inout vec4 acc, vec3 color, float strength, float dw)
{
    if (strength > 0.0)
        Under(acc, color * min(strength, 1.0), SegmentOpacity(strength, u_opacity, dw));
}
#else
void Accumulate(inout vec4 acc, vec3 color, float strength, float dw)
{
    if (strength > 0.0)
        Under(acc, color, SegmentOpacity(strength, u_opacity, dw));
}
#endif

// The sample grid of a ray: the first sample at t (block point p, texture
// point uvw), one step (dt, dp, duvw) to the next, at most steps samples
// and none at or beyond end. Samples outside the kept span or inside the
// head's span are skipped, as Clipped would.
struct Ray
{
    float t;
    float dt;
    vec3 p;
    vec3 dp;
    vec3 uvw;
    vec3 duvw;
    int steps;
    float end;
    vec2 head;
};

// Everything that does not change along the ray is taken once: llvmpipe
// hoists nothing out of a loop, so the samples keep only the fetch and the
// arithmetic on it.
void March(Ray r, float dw, inout vec4 acc, const bool full)
{
    g_linearContrast = !full;
    for (int i = 0; i < r.steps && r.t < r.end && acc.a < 0.995; ++i, r.t += r.dt, r.p += r.dp, r.uvw += r.duvw)
    {
        if (r.t > r.head.x && r.t < r.head.y)
            continue;
        vec3 color;
        float strength;
        Sample(r.p, r.uvw, color, strength, full);
        Accumulate(acc, color, strength, dw);
    }
}

// The programs whose colour is one along the ray (one channel, neither map
// nor gradient): the emission model and the plain composite.
#if defined(EMISSION) && !defined(COLORRGB) && !defined(COLORMAP)
#define ONE_COLOUR_MARCH
const bool kEmitted = true;
#elif !defined(MAXPROJECTION) && !defined(IMPROVED_EMISSION_MODEL) && !defined(COLORRGB) && !defined(COLORMAP) && \
    !defined(ZMAP) && !defined(GRAD)
#define ONE_COLOUR_MARCH
const bool kEmitted = false;
#endif

#if (defined(MAXPROJECTION) && !defined(COLORRGB)) || defined(ONE_COLOUR_MARCH)
// A ray's samples brick by brick: the brick of a texture point, and how many
// samples from there on lie in it. The edge bricks reach past the block, as
// the texture's edge voxels do; a sample a little past its brick (rounding)
// still lies within the voxel around it that the brick's maximum covers.
struct Bricks
{
    vec3 scale; // bricks per texture unit
    vec3 step;  // brick units per sample
    ivec3 last;
};

Bricks BricksOf(Ray r)
{
    Bricks b;
    b.scale = vec3(textureSize(u_voxels, 0)) / float(max(u_brickSize, 1));
    b.step = r.duvw * b.scale;
    b.last = max(textureSize(u_bricks, 0) - 1, ivec3(0));
    return b;
}

ivec3 BrickAt(Bricks b, vec3 uvw, out int samples)
{
    vec3 g = uvw * b.scale;
    ivec3 brick = clamp(ivec3(floor(g)), ivec3(0), b.last);
    vec3 lo = mix(vec3(brick), vec3(-1.0e30), equal(brick, ivec3(0)));
    vec3 hi = mix(vec3(brick + 1), vec3(1.0e30), equal(brick, b.last));
    bvec3 moving = notEqual(b.step, vec3(0.0));
    vec3 bound = mix(lo, hi, greaterThan(b.step, vec3(0.0)));
    vec3 inside = mix(vec3(1.0e30), (bound - g) / mix(vec3(1.0), b.step, moving), moving);
    samples = int(clamp(floor(min(inside.x, min(inside.y, inside.z))), 0.0, float(kMaxSteps))) + 1;
    return brick;
}
#endif

#if defined(MAXPROJECTION) && !defined(COLORRGB)
// The strongest sample of one channel is the sample of the highest raw
// value inside the threshold band: the window, the contrast exponent and
// the brightness never lower the strength of a higher value. So the loop
// keeps the highest raw value and the sample is made of it once. With a
// colour map this needs the brightness at most 1 (above it, values below
// the top of the window tie at strength 1 and the first of them shows its
// entry).
bool MaxOfRawApplies()
{
    bool plain = NoMaskOrFade();
#ifdef COLORMAP
    plain = plain && u_intensity <= 1.0;
#endif
    return plain;
}

// The strength of the strongest sample the block can give: that of its
// largest value, or of the threshold's top when that is lower (the
// strength never falls as the value rises inside the threshold).
float BlockCeiling()
{
    vec3 color;
    float strength;
    SampleOfRaw(vec4(min(u_blockMaximum, u_threshold.y), 0.0, 0.0, 0.0), vec3(0.0), vec3(0.0), color, strength,
                false);
    return min(strength, 1.0);
}

// The largest raw value kept among the ray's samples from to to, starting
// from highest; no more once it reaches stop.
float MaxOfRawSamples(Ray r, int from, int to, float highest, float stop)
{
    float t = r.t + float(from) * r.dt;
    vec3 uvw = r.uvw + float(from) * r.duvw;
    for (int k = from; k < to && t < r.end && highest < stop; ++k, t += r.dt, uvw += r.duvw)
    {
        float x = textureLod(u_voxels, VoxelPoint(uvw), 0.0).r;
        bool kept = x >= u_threshold.x && x <= u_threshold.y && !(t > r.head.x && t < r.head.y);
        highest = kept ? max(highest, x) : highest;
    }
    return highest;
}

// The largest raw value kept along the ray, taken brick by brick: first the
// brick of the largest maximum on the ray, then the others, leaving out each
// brick whose maximum (or the threshold's top, when lower) is at most the
// largest value so far, or whose maximum is below the threshold: none of its
// samples could raise it. The samples taken are those of the plain loop
// less the ones left out; the brick entry points advance alike in both
// walks, so they split the samples alike.
float MaxOfRawInBricks(Ray r, float stop)
{
    Bricks b = BricksOf(r);
    vec2 band = u_threshold;
    int bestStart = -1;
    int bestSamples = 0;
    float best = -1.0;
    vec3 at = r.uvw;
    float t = r.t;
    for (int i = 0; i < r.steps && t < r.end;)
    {
        int n;
        // What the brick can keep: nothing below the threshold, nothing
        // above its top.
        float m = texelFetch(u_bricks, BrickAt(b, at, n), 0).r;
        m = m < band.x ? -1.0 : min(m, band.y);
        bestStart = m > best ? i : bestStart;
        bestSamples = m > best ? n : bestSamples;
        best = max(best, m);
        i += n;
        t += float(n) * r.dt;
        at += float(n) * r.duvw;
    }
    // The whole brick, with no stop: its later samples may be larger still.
    float highest = MaxOfRawSamples(r, bestStart, min(bestStart + bestSamples, r.steps), -1.0, 3.4e38);
    // Then the span from the first to the last brick that can still raise
    // it, less the brick taken first, in loops that do nothing else: llvmpipe
    // pays for the body of a branch whether a lane takes it or not, so a
    // brick test inside the sample loop would cost every sample, and lanes
    // that part ways over runs of bricks wait for each other.
    int first = r.steps;
    int last = 0;
    at = r.uvw;
    t = r.t;
    for (int i = 0; i < r.steps && t < r.end;)
    {
        int n;
        float m = texelFetch(u_bricks, BrickAt(b, at, n), 0).r;
        bool raises = !(i == bestStart && n == bestSamples) && min(m, band.y) > highest && m >= band.x;
        first = raises ? min(first, i) : first;
        last = raises ? i + n : last;
        i += n;
        t += float(n) * r.dt;
        at += float(n) * r.duvw;
    }
    last = min(last, r.steps);
    int ends[4] = int[4](first, min(last, bestStart), max(first, bestStart + bestSamples), last);
    for (int s = 0; s < 4; s += 2)
        highest = MaxOfRawSamples(r, ends[s], ends[s + 1], highest, stop);
    return highest;
}

void MarchMaxOfRaw(Ray r, inout vec4 acc)
{
    // The loop stops where the strength reaches 0.995, as March does: the
    // raw value of that strength; or where it reaches the block's largest
    // value or the threshold's top, which no later kept sample exceeds.
    float contrast = u_contrast * u_channelContrasts.x;
    float level = u_intensity > 0.0 ? pow(min(0.995 / u_intensity, 1.0), 1.0 / contrast) : 2.0;
    float stop = u_intensity > 0.0 && 0.995 / u_intensity <= 1.0
                     ? u_select.x + level * max(u_select.y - u_select.x, 1e-6)
                     : 2.0;
    stop = min(stop, min(u_blockMaximum, u_threshold.y));
    vec2 band = u_threshold;
    float highest = -1.0;
    if (u_brickSize > 0)
        highest = MaxOfRawInBricks(r, stop);
    else if (band.x <= 0.0 && u_blockMaximum <= band.y && u_useHeadClipping == 0)
    {
        // The threshold keeps every value of the block and nothing is cut
        // around the head: every sample counts.
        for (int i = 0; i < r.steps && r.t < r.end && highest < stop; ++i, r.t += r.dt, r.uvw += r.duvw)
            highest = max(highest, textureLod(u_voxels, VoxelPoint(r.uvw), 0.0).r);
    }
    else
        highest = MaxOfRawSamples(r, 0, r.steps, highest, stop);
    if (highest < 0.0)
        return;
    vec3 color;
    float strength;
    SampleOfRaw(vec4(highest, 0.0, 0.0, 0.0), vec3(0.0), vec3(0.0), color, strength, false);
    Accumulate(acc, color, strength, 0.0);
}
#endif

#ifdef ONE_COLOUR_MARCH
// One channel with a colour that does not change along the ray: the loop
// adds up the colour's weight and the opacity, the colour is applied once.
// The emission model weighs each sample's colour by its strength (at most
// 1), the plain composite does not.
void MarchOneColour(Ray r, float dw, inout vec4 acc)
{
    vec2 window = WindowScaleOffset(u_select);
    vec2 band = u_threshold;
    float brightness = u_intensity;
    float density = -kDensity * u_opacity * dw;
    float emitted = 0.0;
    float alpha = acc.a;
    // The samples taken: all of them, or where the grid tells, only the span
    // from the first to the last brick that can show. A brick whose maximum
    // gives no strength (at or below the window's low end, or below the
    // threshold) adds nothing (see MaxOfRawInBricks). Where even the
    // smallest brick maximum shows, the walk is left out.
    int first = 0;
    int last = r.steps;
    float floorStrength = brightness * clamp(u_brickFloor * window.x + window.y, 0.0, 1.0);
    if (u_brickSize > 0 && !(floorStrength > 0.0 && u_brickFloor >= band.x))
    {
        Bricks b = BricksOf(r);
        first = r.steps;
        last = 0;
        vec3 at = r.uvw;
        float t = r.t;
        for (int i = 0; i < r.steps && t < r.end;)
        {
            int n;
            float m = texelFetch(u_bricks, BrickAt(b, at, n), 0).r;
            bool shows = brightness * clamp(m * window.x + window.y, 0.0, 1.0) > 0.0 && m >= band.x;
            first = shows ? min(first, i) : first;
            last = shows ? i + n : last;
            i += n;
            t += float(n) * r.dt;
            at += float(n) * r.duvw;
        }
        last = min(last, r.steps);
    }
    float t = r.t + float(first) * r.dt;
    vec3 uvw = r.uvw + float(first) * r.duvw;
    for (int k = first; k < last && t < r.end && alpha < 0.995; ++k, t += r.dt, uvw += r.duvw)
    {
        float x = textureLod(u_voxels, VoxelPoint(uvw), 0.0).r;
        float strength = brightness * clamp(x * window.x + window.y, 0.0, 1.0);
        bool kept = x >= band.x && x <= band.y && strength > 0.0 && !(t > r.head.x && t < r.head.y);
        float w = kept ? (1.0 - alpha) * (1.0 - exp(density * strength)) : 0.0;
        emitted += (kEmitted ? min(strength, 1.0) : 1.0) * w;
        alpha += w;
    }
    acc.rgb += u_colorMatrix[0].rgb * emitted;
    acc.a = alpha;
}
#endif

void main()
{
    vec3 o, d;
    float t0, t1;
    if (!BlockRay(o, d, t0, t1))
        discard;
    vec4 acc = Behind(kStraight);
    float full = 0.995;
#if defined(MAXPROJECTION) && !defined(COLORRGB)
    // A ray whose maximum so far the block cannot beat keeps it.
    if (MaxOfRawApplies())
        full = min(full, BlockCeiling());
#endif
    if (acc.a >= full)
        discard;
    Ray r;
    r.dt = StepLength(d, t0, t1, r.steps);
    float dw = r.dt * length(d) * u_scale;
    r.t = t0 + Jitter() * r.dt;
    // The same samples as without clipping; those before the kept span are
    // stepped over, those after it end the ray.
    vec2 kept = KeptSpan(o, d);
    float skipped = clamp(ceil((kept.x - r.t) / r.dt), 0.0, float(r.steps));
    r.t += skipped * r.dt;
    r.steps -= int(skipped);
    r.end = min(t1, kept.y + r.dt * 1e-3);
    r.head = HeadSpan(o, d);
    r.p = o + r.t * d;
    r.dp = r.dt * d;
    r.uvw = TexturePoint(r.p);
    r.duvw = r.dp / (2.0 * u_map);
#ifdef IMPROVED_EMISSION_MODEL
    g_transmittance = vec3(1.0 - acc.a);
#endif
#if defined(MAXPROJECTION) && !defined(COLORRGB)
    // llvmpipe runs the body of a loop that no lane enters once all the
    // same, so each program offers one lean loop and the full one.
    if (MaxOfRawApplies())
        MarchMaxOfRaw(r, acc);
    else
        March(r, dw, acc, !kLean);
#elif defined(ONE_COLOUR_MARCH)
    if (LeanSamples())
        MarchOneColour(r, dw, acc);
    else
        March(r, dw, acc, true);
#else
    if (LeanSamples())
        March(r, dw, acc, false);
    else
        March(r, dw, acc, true);
#endif
    o_color = Store(acc, kStraight);
}
