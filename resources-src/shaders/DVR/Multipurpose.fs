#version 450 compatibility
// The multipurpose ray caster. Without a mode option the samples are
// composited front to back with an opacity that grows with their intensity
// ("average"); EMISSION is the emission-absorption model ("absorption"),
// IMPROVED_EMISSION_MODEL adds absorption per colour; MAXPROJECTION keeps
// the brightest sample. COLORMAP colours by the colour map, ZMAP by depth,
// GRAD by the gradient's strength; COLORRGB mixes up to four channels with
// the channel colours and DIFF shows the difference of the first two.
#include "VolumeCommon.glsl"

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
void Sample(vec3 p, vec3 uvw, out vec3 color, out float strength, const bool full)
{
    vec4 raw = texture(u_voxels, uvw);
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

// The samples from t to t1, front to back, into acc.
void March(vec3 o, vec3 d, float t, float t1, float dt, float dw, int steps, inout vec4 acc, const bool full)
{
    g_linearContrast = !full;
    for (int i = 0; i < steps && t < t1 && acc.a < 0.995; ++i, t += dt)
    {
        vec3 p = o + t * d;
        vec3 uvw = TexturePoint(p);
        if (Clipped(p, uvw))
            continue;
        vec3 color;
        float strength;
        Sample(p, uvw, color, strength, full);
        Accumulate(acc, color, strength, dw);
    }
}

void main()
{
    vec3 o, d;
    float t0, t1;
    vec4 acc = Behind(kStraight);
    if (!BlockRay(o, d, t0, t1) || acc.a >= 0.995)
    {
        o_color = Store(acc, kStraight);
        return;
    }
    int steps;
    float dt = StepLength(d, t0, t1, steps);
    float dw = dt * length(d) * u_scale;
    float t = t0 + Jitter() * dt;
#ifdef IMPROVED_EMISSION_MODEL
    g_transmittance = vec3(1.0 - acc.a);
#endif
    if (LeanSamples())
        March(o, d, t, t1, dt, dw, steps, acc, false);
    else
        March(o, d, t, t1, dt, dw, steps, acc, true);
    o_color = Store(acc, kStraight);
}
