#version 450 compatibility
// The slice render: a thin slab of the data between the near and far planes
// of the slice view, shown as its brightest sample (AVERAGE: the mean of the
// slab's samples in each block). The slab's values come from the current
// render; u_useZMap colours by depth, COLORRGB mixes the channels.
#define RGBA_BRIGHTNESS
#include "VolumeCommon.glsl"

uniform uint u_useZMap;

void main()
{
    vec3 o, d;
    float t0, t1;
    if (!BlockRay(o, d, t0, t1))
        discard;
    vec4 acc = Behind(false);
    int steps;
    float dt = StepLength(d, t0, t1, steps);
    float t = t0 + 0.5 * dt;
    float best = 0.0;
    vec3 bestColor = vec3(0.0);
    float sum = 0.0;
    vec3 sumColor = vec3(0.0);
    int count = 0;
    for (int i = 0; i < steps && t < t1; ++i, t += dt)
    {
        vec3 p = o + t * d;
        vec3 uvw = TexturePoint(p);
        if (Clipped(p, uvw))
            continue;
        vec4 v = Channels(texture(u_voxels, VoxelPoint(uvw)));
        float strength = min(Strongest(v), 1.0);
        bool shown;
        vec4 mask = MaskColor(uvw, shown);
        if (!shown)
            strength = 0.0;
#ifdef COLORRGB
        vec3 color = strength > 0.0 ? ChannelColor(v) / Strongest(v) : vec3(0.0);
#else
        vec3 color = u_useZMap != 0u ? DepthColor(DepthLevel(p)) : ChannelColor(vec4(1.0, 0.0, 0.0, 0.0));
#endif
        color = mix(color, mask.rgb, mask.a);
        sum += strength;
        sumColor += color * strength;
        ++count;
        if (strength > best)
        {
            best = strength;
            bestColor = color * strength;
        }
    }
#ifdef AVERAGE
    if (count > 0)
    {
        best = sum / float(count);
        bestColor = sumColor / float(count);
    }
#endif
    o_color = best > acc.a ? vec4(bestColor, best) : acc;
}
