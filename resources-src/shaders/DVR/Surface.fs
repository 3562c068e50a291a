#version 450 compatibility
// The surface render: the first point along the ray where a channel becomes
// visible, lit from the eye by the gradient's normal. COLORMAP colours the
// surface by the colour map, ZMAP by depth, COLORRGB by the channel colours.
#include "VolumeCommon.glsl"

uniform mat4 u_cameraTransform;

vec3 SurfaceColor(vec3 p, vec3 uvw, vec4 raw, vec4 v)
{
#if defined(COLORMAP)
#ifdef ZMAP
    return ColorMap(DepthLevel(p)).rgb;
#else
    return ColorMap(Level(raw.r)).rgb;
#endif
#elif defined(ZMAP)
    return DepthColor(DepthLevel(p));
#elif defined(COLORRGB)
    return ChannelColor(v) / max(Strongest(v), 1e-6);
#else
    return ChannelColor(vec4(1.0, 0.0, 0.0, 0.0));
#endif
}

void main()
{
    vec3 o, d;
    float t0, t1;
    if (!BlockRay(o, d, t0, t1))
        discard;
    vec4 acc = Behind(false);
    if (acc.a > 0.0)
        discard;
    int steps;
    float dt = StepLength(d, t0, t1, steps);
    float t = t0 + Jitter() * dt;
    // The eye in the block frame: the camera's position.
    vec3 eye = (u_cameraTransform * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    for (int i = 0; i < steps && t < t1; ++i, t += dt)
    {
        vec3 p, uvw;
        vec4 raw, v, mask;
        if (!SampleAt(o, d, t, p, uvw, raw, v, mask) || Strongest(v) <= 0.0)
            continue;
        vec3 g = Gradient(uvw);
        vec3 n = dot(g, g) > 1e-12 ? -normalize(g) : -normalize(d);
        float light = 0.25 + 0.75 * abs(dot(n, normalize(eye - p)));
        vec3 color = mix(SurfaceColor(p, uvw, raw, v), mask.rgb, mask.a);
        float brightness = min(Strongest(v), 1.0);
        o_color = vec4(color * light * brightness, 1.0) * DistanceFade(p);
        return;
    }
    o_color = acc;
}
