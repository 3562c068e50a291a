#version 450 compatibility
// An intensity histogram of up to four channels: 256 bins (one vec4 each,
// a component per channel, 0 to 1 of the panel's height), bars in the
// channel colours of u_colorMatrix (column c is channel c's colour), only
// for channels that u_channelSwitch shows. Intensities outside u_xThresholds
// are dimmed. With the render's values (u_intensity, u_contrast, threshold
// and window pairs per channel) the bars are dimmed outside the channel's
// threshold range too, and the window range is outlined, so the histogram
// shows the cut-offs the volume is drawn with.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_histogram[256];
uniform mat4 u_colorMatrix;
uniform vec2 u_xThresholds;
uniform vec4 u_channelSwitch;
uniform vec4 u_intensity;
uniform vec4 u_contrast;
uniform vec4 u_thresholdLow;
uniform vec4 u_thresholdHigh;
uniform vec4 u_windowLow;
uniform vec4 u_windowHigh;
uniform vec4 u_color;
out vec4 fragColor;

void main()
{
    float x = 0.5 + 0.5 * v_local.x;
    float y = 0.5 + 0.5 * v_local.y;
    int bin = clamp(int(x * 256.0), 0, 255);
    vec4 heights = u_histogram[bin] * u_channelSwitch;
    vec4 colour = vec4(0.0);
    for (int c = 0; c < 4; ++c)
    {
        if (y > heights[c])
            continue;
        float inRange = step(u_thresholdLow[c], x) * step(x, u_thresholdHigh[c]);
        vec3 channel = u_colorMatrix[c].rgb * clamp(u_intensity[c] * u_contrast[c], 0.0, 4.0);
        float alpha = mix(0.35, 1.0, inRange);
        colour = max(colour, vec4(clamp(channel, 0.0, 1.0), alpha));
    }
    bool outside = x < u_xThresholds.x || x > u_xThresholds.y;
    if (outside)
        colour.a *= 0.3;
    // The window's ends of the first shown channel as thin lines.
    float pixel = fwidth(x);
    for (int c = 0; c < 4; ++c)
        if (u_channelSwitch[c] > 0.5 &&
            (abs(x - u_windowLow[c]) < pixel || abs(x - u_windowHigh[c]) < pixel))
            colour = vec4(u_color.rgb, 1.0);
    fragColor = colour;
}
