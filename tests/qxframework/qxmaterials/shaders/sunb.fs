#version 450 compatibility
layout(location = 7) uniform vec3 u_sunDirection;
out vec4 fragColor;
void main()
{
    fragColor = vec4(u_sunDirection, 1.0);
}
