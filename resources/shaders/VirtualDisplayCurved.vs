#version 450 compatibility
// A panel of the virtual display. The grid (a_pos, u and v in 0..1) spans the
// panel's flat rectangle: half-width u_size.x * sin(u_angle), half-height
// u_size.y, x and y linear in the grid, as the hit test measures them. With
// u_curved 0 the panel bends along the arc of radius u_size.x whose chord
// that rectangle is: the edges stay in the rectangle's plane, the middle
// moves back (away from the viewer, -z), so the screen wraps around the user
// and every texel lies straight behind its place on the flat rectangle. With
// u_curved 1 (the small radial menus) the panel stays flat.
in vec2 a_pos;
uniform mat4 u_WVP;
uniform vec2 u_size;
uniform float u_angle;
uniform int u_curved;
out vec2 v_uv;

void main()
{
    float radius = u_size.x;
    float halfWidth = radius * sin(u_angle);
    float x = (2.0 * a_pos.x - 1.0) * halfWidth;
    float y = (2.0 * a_pos.y - 1.0) * u_size.y;
    float z = 0.0;
    if (u_curved == 0 && radius > 0.0)
    {
        float s = clamp(x / radius, -1.0, 1.0);
        z = radius * (cos(u_angle) - sqrt(1.0 - s * s));
    }
    v_uv = a_pos;
    gl_Position = u_WVP * vec4(x, y, z, 1.0);
}
