#version 450 compatibility
// Fast approximate anti-aliasing: finds the direction of a luminance edge
// from the four diagonal neighbours and blends along it, up to
// u_fxaaSpanMax texels away. Flat regions come out unchanged.
in vec2 v_uv;
uniform sampler2D u_filterTexture;
uniform vec3 u_inverseFilterTextureSize;
uniform float u_fxaaSpanMax;
uniform float u_fxaaReduceMin;
uniform float u_fxaaReduceMul;
out vec4 fragColor;

float Luma(vec3 colour)
{
    return dot(colour, vec3(0.299, 0.587, 0.114));
}

vec3 Sample(vec2 offset)
{
    return texture(u_filterTexture, v_uv + offset).rgb;
}

void main()
{
    vec2 texel = u_inverseFilterTextureSize.xy;
    vec4 centre = texture(u_filterTexture, v_uv);
    float lumaNW = Luma(Sample(vec2(-1.0, -1.0) * texel));
    float lumaNE = Luma(Sample(vec2(1.0, -1.0) * texel));
    float lumaSW = Luma(Sample(vec2(-1.0, 1.0) * texel));
    float lumaSE = Luma(Sample(vec2(1.0, 1.0) * texel));
    float lumaM = Luma(centre.rgb);
    float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
    float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));

    vec2 direction = vec2(-((lumaNW + lumaNE) - (lumaSW + lumaSE)), (lumaNW + lumaSW) - (lumaNE + lumaSE));
    float reduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * 0.25 * u_fxaaReduceMul, u_fxaaReduceMin);
    float scale = 1.0 / (min(abs(direction.x), abs(direction.y)) + reduce);
    direction = clamp(direction * scale, vec2(-u_fxaaSpanMax), vec2(u_fxaaSpanMax)) * texel;

    vec3 near = 0.5 * (Sample(direction * (1.0 / 3.0 - 0.5)) + Sample(direction * (2.0 / 3.0 - 0.5)));
    vec3 far = near * 0.5 + 0.25 * (Sample(direction * -0.5) + Sample(direction * 0.5));
    float lumaFar = Luma(far);
    fragColor = vec4((lumaFar < lumaMin || lumaFar > lumaMax) ? near : far, centre.a);
}
