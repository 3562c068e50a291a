#version 450 compatibility
uniform vec4 u_sunDirection;
out vec4 fragColor;
void main()
{
    fragColor = u_sunDirection;
}
