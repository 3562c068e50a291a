#version 450 compatibility
// The highlight colour, flat: u_highlightColor. The body (u_mode 0) keeps
// only its front faces: with depth always passing, back faces drawn last
// would leave their farther depths, and the body's ordinary drawing would
// then cover the highlight. Triangles the brush removed are not drawn.
uniform vec4 u_highlightColor;
uniform float u_mode;
in float v_removed;
out vec4 fragColor;

void main()
{
    if (v_removed > 0.0)
        discard;
    if (u_mode <= 0.5 && !gl_FrontFacing)
        discard;
    fragColor = u_highlightColor;
}
