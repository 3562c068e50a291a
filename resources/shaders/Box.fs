#version 450 compatibility
flat in vec4 g_color;

out vec4 fragColor;

void main()
{
    fragColor = g_color;
}
