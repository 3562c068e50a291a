#version 450 compatibility
// The scene's window depth (0 near plane, 1 far plane) at the screen pixel
// of this target pixel.
in vec2 v_screen;
out vec4 o_depth;

uniform sampler2D u_texture;
// The screen (viewport) size in pixels.
uniform vec2 u_size;

void main()
{
    ivec2 pixel = clamp(ivec2((v_screen * 0.5 + 0.5) * u_size), ivec2(0), ivec2(u_size) - 1);
    o_depth = vec4(texelFetch(u_texture, pixel, 0).r, 0.0, 0.0, 1.0);
}
