#version 450 compatibility
// As depthBlit.fs over a multisampled scene depth: the nearest of the
// pixel's samples, so that whatever covers part of the pixel hides the
// volume behind it.
in vec2 v_screen;
out vec4 o_depth;

uniform sampler2DMS u_texture;
uniform vec2 u_size;

void main()
{
    ivec2 pixel = clamp(ivec2((v_screen * 0.5 + 0.5) * u_size), ivec2(0), ivec2(u_size) - 1);
    int samples = textureSamples(u_texture);
    float depth = 1.0;
    for (int i = 0; i < samples; ++i)
        depth = min(depth, texelFetch(u_texture, pixel, i).r);
    o_depth = vec4(depth, 0.0, 0.0, 1.0);
}
