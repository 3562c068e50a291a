#version 450 compatibility
// A picture as it is, tinted by u_color; u_uv0 and u_uvt shift and scale it.
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform vec2 u_uv0;
uniform vec2 u_uvt;
in vec3 v_worldPos;
in vec3 v_normal;
in vec2 v_uv;
out vec4 fragColor;

void main()
{
    fragColor = texture(u_texture, u_uv0 + v_uv * u_uvt) * u_color;
}
