#pragma once

#include <string>

#include <glm/vec2.hpp>

// What the video exports share, apart from OpenGL.

// The frame size of a video export for "videoCaptureMode" mode and
// "videoCaptureResolution" resolution: R x R for "Stereo 360", R/2 x R for
// "Stereo 180", 2R x R for "Mono 360", and 16R/9 x R otherwise; the widths
// of "Stereo 180" and of the ordinary shape are rounded down to even
// because the 4:2:0 encoders take no odd widths.
glm::ivec2 CaptureExportSize(const std::string& mode, int resolution);

// The cloud object key of an exported file: [group/]account/file name, group
// being the administrator or the class code (empty: none). Empty, with a
// log line, when the account is empty or a part is not a plain file name.
std::string CaptureUploadKey(const std::string& group, const std::string& account, const std::string& filePath);
