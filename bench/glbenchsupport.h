#pragma once

// The OpenGL context of a benchmark: a hidden window of the engine's kind of
// context (OpenGL 4.5, compatibility profile), current on the calling thread.
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace OrvBench
{
// Null, with the reason on standard error, when there is no display or no
// such context.
inline GLFWwindow* OpenHiddenWindow(const char* bench, int width, int height)
{
    if (!glfwInit())
    {
        std::fprintf(stderr, "%s: no display\n", bench);
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, "bench", nullptr, nullptr);
    if (!window)
    {
        std::fprintf(stderr, "%s: no OpenGL 4.5 context\n", bench);
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    return window;
}
} // namespace OrvBench
