#version 450 compatibility
// The colour picker's cursor: a ring in u_color with an open centre, so the
// colour under the cursor stays visible (and readable from the frame
// buffer).
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_color;
out vec4 fragColor;

void main()
{
    float r = length(v_local);
    float edge = fwidth(r);
    float ring = smoothstep(0.55 - edge, 0.55 + edge, r) * (1.0 - smoothstep(1.0 - edge, 1.0, r));
    fragColor = vec4(u_color.rgb, u_color.a * ring);
}
