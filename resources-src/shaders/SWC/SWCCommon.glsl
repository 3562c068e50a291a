// What the SWC fragment shaders share: the uniforms, the clip planes and
// the sun and sky light.
uniform mat4 u_P;
uniform mat4 u_IWV;
uniform vec4 u_sunDirectionWV;
uniform vec4 u_skyDirectionWV;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_swcAlpha;
uniform int u_planeCount;
uniform vec4 u_planeList[10];

out vec4 fragColor;

// On the far side of an active plane, in the vertices' own space.
bool Clipped(vec3 viewPoint)
{
    vec3 p = (u_IWV * vec4(viewPoint, 1.0)).xyz;
    int count = min(u_planeCount, 10);
    for (int i = 0; i < count; ++i)
        if (dot(u_planeList[i].xyz, p) + u_planeList[i].w < 0.0)
            return true;
    return false;
}

vec3 Shade(vec3 base, vec3 normal, vec3 ray)
{
    vec3 sun = normalize(u_sunDirectionWV.xyz);
    vec3 sky = normalize(u_skyDirectionWV.xyz);
    float diffuse = max(dot(normal, sun), 0.0);
    // Never black: the sky lights what faces the ground too, a little.
    float ambient = 0.65 + 0.35 * dot(normal, sky);
    float specular = pow(max(dot(normal, normalize(sun - ray)), 0.0), 32.0);
    return base * (u_skyLuminance * ambient + u_sunLuminance * diffuse) + 0.25 * u_sunLuminance * specular;
}
