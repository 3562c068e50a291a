#version 450 compatibility
// A picture (unit 0) lit by its baked light map (unit 1, second texture
// coordinates), tinted by u_color.
uniform sampler2D u_texture;
uniform sampler2D u_lightmap;
uniform vec4 u_color;
uniform float u_fullyLit;
in vec2 v_uv;
in vec2 v_uv2;
out vec4 fragColor;

void main()
{
    vec4 base = texture(u_texture, v_uv) * u_color;
    vec3 light = u_fullyLit > 0.5 ? vec3(1.0) : texture(u_lightmap, v_uv2).rgb;
    fragColor = vec4(base.rgb * light, base.a);
}
