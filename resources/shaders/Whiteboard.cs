#version 450
// Draws one segment into the whiteboard: every pixel whose distance from the
// segment is within the radius takes the colour. (A blank board, the tablet's
// clear, is opaque white, its own ground: a transparent one would show the
// tablet's dark screen through it.)
layout(local_size_x = 4, local_size_y = 4) in;
layout(rgba8ui, binding = 0) uniform uimage2D u_image;
uniform ivec2 u_lineSegmentPoint1;
uniform ivec2 u_lineSegmentPoint2;
uniform float u_radius;
uniform ivec4 u_color;

void main()
{
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(pixel, imageSize(u_image))))
        return;
    vec2 p = vec2(pixel);
    vec2 a = vec2(u_lineSegmentPoint1);
    vec2 b = vec2(u_lineSegmentPoint2);
    vec2 ab = b - a;
    float lengthSquared = dot(ab, ab);
    float t = lengthSquared > 0.0 ? clamp(dot(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
    if (distance(p, a + t * ab) <= u_radius)
        imageStore(u_image, pixel, uvec4(clamp(u_color, ivec4(0), ivec4(255))));
}
