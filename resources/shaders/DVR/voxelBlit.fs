#version 450 compatibility
// The volume target's colour as the programs left it (premultiplied, or
// straight for the emission models); the blend mode of the pass does the
// rest.
in vec2 v_target;
in vec2 v_screen;
out vec4 o_color;

uniform sampler2D u_texture;
// The target's panels (columns, rows): with more than one, screen pixel
// (x, y) lies in panel (x mod columns, y mod rows) at (x / columns,
// y / rows). The foveated target has one.
uniform ivec2 u_panels;
// A foveated pass is composited as one rectangle of the screen
// (u_warpedLookup 1): the target point of a pixel is then the one the plain
// grid's triangles interpolate from the warped grid's points there. The
// grid's points (x', y', u, v) and its columns and rows.
layout(binding = 8) uniform samplerBuffer u_warpedGrid;
uniform int u_warpedLookup;
uniform ivec2 u_gridSize;

vec2 TargetPoint()
{
    if (u_warpedLookup == 0)
        return v_target;
    // The cell's triangles as the index buffer cuts them: (a, a+1, c) below
    // its diagonal, (a+1, c+1, c) above it.
    vec2 at = (clamp(v_screen, -1.0, 1.0) + 1.0) * 0.5 * vec2(u_gridSize - 1);
    ivec2 cell = clamp(ivec2(floor(at)), ivec2(0), u_gridSize - 2);
    vec2 f = at - vec2(cell);
    int a = cell.y * u_gridSize.x + cell.x;
    int above = a + u_gridSize.x;
    vec2 p00 = texelFetch(u_warpedGrid, a).xy;
    vec2 p10 = texelFetch(u_warpedGrid, a + 1).xy;
    vec2 p01 = texelFetch(u_warpedGrid, above).xy;
    vec2 p11 = texelFetch(u_warpedGrid, above + 1).xy;
    vec2 target = f.x + f.y <= 1.0 ? p00 + f.x * (p10 - p00) + f.y * (p01 - p00)
                                   : p11 + (1.0 - f.x) * (p01 - p11) + (1.0 - f.y) * (p10 - p11);
    return target * 0.5 + 0.5;
}

void main()
{
    if (u_panels.x * u_panels.y <= 1)
    {
        o_color = texture(u_texture, TargetPoint());
        return;
    }
    ivec2 size = textureSize(u_texture, 0);
    ivec2 pixel = clamp(ivec2(v_target * vec2(size)), ivec2(0), size - 1);
    ivec2 panel = pixel % u_panels;
    o_color = texelFetch(u_texture, panel * (size / u_panels) + pixel / u_panels, 0);
}
