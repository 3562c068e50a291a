#version 450 compatibility
// A channel wire of the colour menu: a smooth curve across the element's
// rectangle (u 0 at its left and 1 at its right, v 0 at its top and 1 at its
// bottom) from (0, u_splineParam.x) to (u_splineParam.z, u_splineParam.y),
// level at both ends, drawn in u_color about three pixels wide.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_color;
uniform vec3 u_splineParam;
uniform float u_focus;
uniform vec2 u_dimensionsInPixels;
out vec4 fragColor;

void main()
{
    vec2 pixels = 2.0 * u_dimensionsInPixels;
    float u = v_local.x * 0.5 + 0.5;
    float v = 0.5 - v_local.y * 0.5;
    float endU = u_splineParam.z;
    // Past either end, or an end point left of the start: nothing.
    if (endU <= 0.0 || u < 0.0 || u > endU + 1.0 / max(pixels.x, 1.0))
        discard;
    float t = clamp(u / endU, 0.0, 1.0);
    float rise = u_splineParam.y - u_splineParam.x;
    float curve = u_splineParam.x + rise * t * t * (3.0 - 2.0 * t);
    // dv/du in pixels, for the distance across the curve.
    float slope = rise * 6.0 * t * (1.0 - t) / endU * pixels.y / max(pixels.x, 1.0);
    float distance = abs(v - curve) * pixels.y / sqrt(1.0 + slope * slope);
    float coverage = clamp(2.0 - distance, 0.0, 1.0);
    if (coverage <= 0.0)
        discard;
    vec4 colour = u_color * vec4(vec3(u_focus), 1.0);
    fragColor = vec4(colour.rgb, colour.a * coverage);
}
