#version 450 compatibility
// The volume target's colour as the programs left it (premultiplied, or
// straight for the emission models); the blend mode of the pass does the
// rest.
in vec2 v_target;
out vec4 o_color;

uniform sampler2D u_texture;
// The target's panels (columns, rows): with more than one, screen pixel
// (x, y) lies in panel (x mod columns, y mod rows) at (x / columns,
// y / rows). The foveated target has one.
uniform ivec2 u_panels;

void main()
{
    if (u_panels.x * u_panels.y <= 1)
    {
        o_color = texture(u_texture, v_target);
        return;
    }
    ivec2 size = textureSize(u_texture, 0);
    ivec2 pixel = clamp(ivec2(v_target * vec2(size)), ivec2(0), size - 1);
    ivec2 panel = pixel % u_panels;
    o_color = texelFetch(u_texture, panel * (size / u_panels) + pixel / u_panels, 0);
}
