#version 450 compatibility
// A GUI element: its colour, times its picture when it has one (u_textured
// 1; u_uv0 and u_uvt shift and scale it), with corners rounded by u_radius
// pixels.
// u_focus is always 1 (the element is in focus); it scales the colour.
in vec2 v_uv;
in vec2 v_local;
uniform sampler2D u_texture;
uniform float u_textured;
uniform vec4 u_color;
uniform vec2 u_uv0;
uniform vec2 u_uvt;
uniform float u_radius;
uniform float u_focus;
uniform vec2 u_dimensionsInPixels;
out vec4 fragColor;

// 1 inside the rounded rectangle, 0 outside, smooth over one pixel.
float RoundedCoverage(vec2 local, vec2 halfPixels, float radius)
{
    if (radius <= 0.0)
        return 1.0;
    vec2 p = abs(local) * halfPixels;
    vec2 corner = max(p - (halfPixels - vec2(radius)), vec2(0.0));
    return clamp(radius - length(corner) + 0.5, 0.0, 1.0);
}

void main()
{
    vec4 colour = u_color * vec4(vec3(u_focus), 1.0);
    if (u_textured > 0.5)
        colour *= texture(u_texture, u_uv0 + v_uv * u_uvt);
    colour.a *= RoundedCoverage(v_local, u_dimensionsInPixels, u_radius);
    fragColor = colour;
}
