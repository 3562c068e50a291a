#version 450 compatibility
// One uniform of each type a material parameter may have, named so that
// byte order is declaration order.
uniform int t00_int;
uniform float t01_float;
uniform vec2 t02_vec2;
uniform vec3 t03_vec3;
uniform vec4 t04_vec4;
uniform ivec2 t05_ivec2;
uniform ivec3 t06_ivec3;
uniform ivec4 t07_ivec4;
uniform mat3 t08_mat3;
uniform mat4 t09_mat4;
uniform sampler2D t10_sampler2D;
uniform sampler3D t11_sampler3D;
uniform samplerCube t12_samplerCube;
uniform bool t13_bool;
uniform samplerBuffer t14_buffer;
out vec4 fragColor;
void main()
{
    vec4 sum = vec4(float(t00_int) + t01_float, t02_vec2, 0.0) + vec4(t03_vec3, 0.0) + t04_vec4;
    sum += vec4(vec2(t05_ivec2), 0.0, 0.0) + vec4(vec3(t06_ivec3), 0.0) + vec4(t07_ivec4);
    sum += vec4(t08_mat3 * vec3(1.0), 0.0) + t09_mat4 * vec4(1.0);
    sum += texture(t10_sampler2D, vec2(0.5)) + texture(t11_sampler3D, vec3(0.5)) + texture(t12_samplerCube, vec3(1.0));
    sum += texelFetch(t14_buffer, 0);
    fragColor = t13_bool ? sum : -sum;
}
