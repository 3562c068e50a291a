#version 450 compatibility
// A controller's small screen: its picture on the model's display node, drawn
// in instances (instance i's model matrix is texels 4i to 4i + 3 of
// u_model_matrix_tbo).
in vec3 a_pos;
in vec2 a_uv;
uniform mat4 u_VP;
uniform samplerBuffer u_model_matrix_tbo;
out vec2 v_uv;

void main()
{
    int base = gl_InstanceID * 4;
    mat4 model = mat4(texelFetch(u_model_matrix_tbo, base), texelFetch(u_model_matrix_tbo, base + 1),
                      texelFetch(u_model_matrix_tbo, base + 2), texelFetch(u_model_matrix_tbo, base + 3));
    v_uv = a_uv;
    gl_Position = u_VP * model * vec4(a_pos, 1.0);
}
