#version 450 compatibility
// An avatar's mesh: the material's base colour (its factor times its
// texture), lit from the eye when the mesh has normals, with the normal
// texture bending them. Opaque materials write full alpha; blended ones their
// own; masked ones drop what lies below their cut-off.
in vec3 v_worldPosition;
in vec3 v_worldNormal;
in vec2 v_uv;

uniform sampler2D u_texture;
uniform sampler2D u_normalTexture;
uniform int u_useNormalTexture;
uniform int u_hasTexture;
uniform vec4 u_baseColorFactor;
uniform float u_alphaCutoff;
uniform int u_blend;
uniform vec3 u_eyePosition;

out vec4 fragColor;

// The tangent frame from the screen-space derivatives of position and
// texture coordinates; the normal unchanged where they give none.
vec3 BentNormal(vec3 n)
{
    vec3 dp1 = dFdx(v_worldPosition);
    vec3 dp2 = dFdy(v_worldPosition);
    vec2 duv1 = dFdx(v_uv);
    vec2 duv2 = dFdy(v_uv);
    vec3 dp2perp = cross(dp2, n);
    vec3 dp1perp = cross(n, dp1);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float size = max(dot(t, t), dot(b, b));
    if (size <= 0.0)
        return n;
    float scale = inversesqrt(size);
    vec3 m = texture(u_normalTexture, v_uv).xyz * 2.0 - 1.0;
    vec3 bent = mat3(t * scale, b * scale, n) * m;
    return dot(bent, bent) > 0.0 ? normalize(bent) : n;
}

void main()
{
    vec4 base = u_baseColorFactor;
    if (u_hasTexture != 0)
        base *= texture(u_texture, v_uv);
    if (base.a < u_alphaCutoff)
        discard;
    float light = 1.0;
    if (dot(v_worldNormal, v_worldNormal) > 0.0)
    {
        vec3 n = normalize(v_worldNormal);
        if (u_useNormalTexture != 0)
            n = BentNormal(n);
        vec3 toEye = normalize(u_eyePosition - v_worldPosition);
        light = 0.55 + 0.45 * abs(dot(n, toEye));
    }
    fragColor = vec4(base.rgb * light, u_blend != 0 ? base.a : 1.0);
}
