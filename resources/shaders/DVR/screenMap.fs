#version 450 compatibility
// The screen point (clip coordinates) of each pixel of the warped target, as
// the warped grid's triangles interpolate it, for a two-channel float
// target cleared beyond 2 (pixels the grid does not reach).
in vec2 v_screen;
out vec4 o_point;

void main()
{
    o_point = vec4(v_screen, 0.0, 1.0);
}
