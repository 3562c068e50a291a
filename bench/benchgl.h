#pragma once

// The engine's kind of OpenGL context (4.5, compatibility profile) on a hidden
// window, for the benchmarks that draw.
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace OrvBench
{
// Made current; null, with the reason on stderr under the benchmark's name,
// when there is no display or no such context.
inline GLFWwindow* OpenHiddenContext(const char* name, int width, int height)
{
    if (!glfwInit())
    {
        std::fprintf(stderr, "%s: no display\n", name);
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, "bench", nullptr, nullptr);
    if (!window)
    {
        std::fprintf(stderr, "%s: no OpenGL 4.5 context\n", name);
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    return window;
}
} // namespace OrvBench
