#version 450 compatibility
// A multisampled picture resolved as a blit resolves it: each pixel the mean
// of its samples. With sRGB writes off a blit averages the stored, encoded
// values; a fetch decodes an sRGB texture, so u_encode has each sample
// encoded again first.
uniform sampler2DMS u_texture;
uniform int u_encode;
out vec4 o_colour;

vec3 Encode(vec3 linear)
{
    return mix(12.92 * linear, 1.055 * pow(linear, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), linear));
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    int samples = max(textureSamples(u_texture), 1);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < samples; ++i)
    {
        vec4 value = texelFetch(u_texture, pixel, i);
        if (u_encode != 0)
            value.rgb = Encode(value.rgb);
        sum += value;
    }
    o_colour = sum / float(samples);
}
