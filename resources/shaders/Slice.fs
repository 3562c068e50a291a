#version 450 compatibility
// A patch of volume data, coloured like the project's current render: through
// the palette on unit 5 (map modes 1 and 2), per channel with the given
// brightness (RGBA mode), else through the channel colour matrix. The gradient
// mode shows the data's edges instead of its values.
in vec2 g_uv;
in vec4 g_color;

uniform sampler2D u_texture;
uniform sampler2D u_colormap;
uniform int u_mapMode;
uniform int u_gradMode;
uniform int u_rgbaMode;
uniform mat4 u_colorMatrix;
uniform vec4 u_intensity_rgba;
uniform float u_intensity;

out vec4 fragColor;

vec4 Sample(vec2 uv)
{
    vec4 data = texture(u_texture, uv);
    if (u_gradMode == 1)
    {
        vec2 texel = 1.0 / vec2(textureSize(u_texture, 0));
        vec4 dx = texture(u_texture, uv + vec2(texel.x, 0.0)) - texture(u_texture, uv - vec2(texel.x, 0.0));
        vec4 dy = texture(u_texture, uv + vec2(0.0, texel.y)) - texture(u_texture, uv - vec2(0.0, texel.y));
        data = sqrt(dx * dx + dy * dy);
    }
    return data;
}

void main()
{
    vec4 data = Sample(g_uv);
    // Programs made before the render sets a brightness see 0: full scale.
    float gain = u_intensity > 0.0 ? u_intensity : 1.0;
    vec3 rgb;
    if (u_mapMode != 0)
        rgb = texture(u_colormap, vec2(clamp(data.r * gain, 0.0, 1.0), 0.5)).rgb;
    else if (u_rgbaMode == 1)
        rgb = (u_colorMatrix * vec4(data.rgb * u_intensity_rgba.rgb, data.a * u_intensity_rgba.a)).rgb;
    else
        rgb = (u_colorMatrix * data).rgb * gain;
    fragColor = vec4(clamp(rgb, 0.0, 1.0), g_color.a);
}
