#version 450 compatibility
// A surface mesh, lit by a sun and the sky. u_color is the mesh colour in 0
// to 1 with its opacity; vertex colours or the material texture replace its
// colour when the mesh has them. Everything on the negative side of an
// active cut plane, moved by u_cutOffset along its normal, is cut away.
in vec3 v_worldPosition;
in vec3 v_worldNormal;
in vec3 v_cutPosition;
in vec3 v_color;
in vec2 v_uv;
flat in float v_layer;
in float v_removed;

uniform vec4 u_color;
uniform float u_hasColor;
uniform float u_hasTexture;
uniform float u_texLuminanceOff;
uniform float u_specularOff;
uniform sampler3D u_texture;
uniform float u_mtlCount;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_rimlight;
uniform vec3 u_eyePosition;
uniform vec4 u_planeDirections[10];
uniform vec4 u_planePoints[10];
uniform int u_planeCount;
uniform float u_cutOffset;

out vec4 fragColor;

void main()
{
    if (v_removed > 0.0)
        discard;
    for (int i = 0; i < u_planeCount; ++i)
        if (dot(v_cutPosition - u_planePoints[i].xyz, u_planeDirections[i].xyz) + u_cutOffset < 0.0)
            discard;
    vec3 base = u_hasColor > 0.5 ? v_color : u_color.rgb;
    bool textured = u_hasTexture > 0.5 && u_mtlCount > 0.0;
    if (textured)
        base = texture(u_texture, vec3(v_uv, (v_layer + 0.5) / u_mtlCount)).rgb;
    vec3 n = length(v_worldNormal) > 0.0 ? normalize(v_worldNormal) : vec3(0.0, 0.0, 1.0);
    vec3 toEye = normalize(u_eyePosition - v_worldPosition);
    // Both faces are lit alike (back faces show when culling is off).
    if (dot(n, toEye) < 0.0)
        n = -n;
    vec3 light = u_skyLuminance + u_sunLuminance * max(dot(n, u_sunDirection), 0.0);
    if (textured && u_texLuminanceOff > 0.5)
        light = vec3(1.0);
    vec3 lit = base * light;
    if (u_specularOff < 0.5)
    {
        vec3 halfway = normalize(u_sunDirection + toEye);
        lit += u_sunLuminance * 0.25 * pow(max(dot(n, halfway), 0.0), 32.0);
    }
    lit += u_rimlight * pow(1.0 - max(dot(n, toEye), 0.0), 3.0);
    fragColor = vec4(lit, u_color.a);
}
