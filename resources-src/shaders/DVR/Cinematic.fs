#version 450 compatibility
// The cinematic render: front-to-back compositing in which every sample is
// lit by a head light along the gradient's normal, with a soft specular
// highlight. SURFACE lets the opacity follow the gradient's strength, so
// boundaries stand out over uniform tissue. COLORRGB colours by the channel
// colours.
#include "VolumeCommon.glsl"

uniform mat4 u_cameraTransform;
uniform float u_opacity;

void main()
{
    vec3 o, d;
    float t0, t1;
    if (!BlockRay(o, d, t0, t1))
        discard;
    vec4 acc = Behind(false);
    if (acc.a >= 0.995)
        discard;
    int steps;
    float dt = StepLength(d, t0, t1, steps);
    float dw = dt * length(d) * u_scale;
    float t = t0 + Jitter() * dt;
    vec3 eye = (u_cameraTransform * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    for (int i = 0; i < steps && t < t1 && acc.a < 0.995; ++i, t += dt)
    {
        vec3 p, uvw;
        vec4 raw, v, mask;
        if (!SampleAt(o, d, t, p, uvw, raw, v, mask))
            continue;
        float strength = Strongest(v);
        if (strength <= 0.0)
            continue;
#ifdef COLORRGB
        vec3 color = ChannelColor(v) / strength;
#else
        vec3 color = ChannelColor(vec4(1.0, 0.0, 0.0, 0.0));
#endif
        color = mix(color, mask.rgb, mask.a);
        vec3 g = Gradient(uvw);
        float edge = clamp(length(g) * 8.0, 0.0, 1.0);
#ifdef SURFACE
        strength *= edge;
#endif
        vec3 toEye = normalize(eye - p);
        vec3 n = dot(g, g) > 1e-12 ? -normalize(g) : toEye;
        float diffuse = abs(dot(n, toEye));
        float specular = pow(diffuse, 24.0) * edge;
        vec3 lit = color * (0.3 + 0.7 * diffuse) + vec3(0.4 * specular);
        Under(acc, min(lit, vec3(1.0)), SegmentOpacity(strength, u_opacity, dw) * DistanceFade(p));
    }
    o_color = acc;
}
