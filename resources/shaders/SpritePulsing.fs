#version 450 compatibility
// A GUI element whose colour pulses: its alpha swings between 25 % and 100 %
// of the colour's once a second with the element's time (u_time, seconds),
// so a marker that has nothing under it draws the eye.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_color;
uniform float u_time;
uniform float u_focus;
out vec4 fragColor;

void main()
{
    float pulse = 0.625 + 0.375 * cos(6.2831853 * u_time);
    vec4 colour = u_color * vec4(vec3(u_focus), 1.0);
    fragColor = vec4(colour.rgb, colour.a * pulse);
}
