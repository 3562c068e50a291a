#version 450 compatibility
// A radial menu icon: the icon is read as sRGB (decoded to linear); its
// colour goes back to the stored values, times the element's colour.
in vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_color;
out vec4 fragColor;

void main()
{
    vec4 texel = texture(u_texture, v_uv);
    fragColor = vec4(pow(texel.rgb, vec3(1.0 / 2.2)), texel.a) * u_color;
}
