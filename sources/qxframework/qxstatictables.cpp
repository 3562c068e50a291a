/*
 * Defines the constant matrices, idle controller inputs and texts that the header declares, plus
 * one changeable list of labels. The header must stay included, because its extern declarations
 * give these const objects external linkage.
 */
#include "qxframework/qxstatictables.h"

namespace
{
constexpr float kCos30 = 0.8660254f;
constexpr float kSin30 = 0.5f;
} // namespace

// glm matrices are given column by column.
const glm::mat4 k_pointerTilt(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f),
                              glm::vec4(0.0f, kCos30, -kSin30, 0.0f),
                              glm::vec4(0.0f, kSin30, kCos30, 0.0f),
                              glm::vec4(0.0f, 0.0f, 0.0f, 0.0f));

// The upper left 3 x 3 part of k_pointerTilt: (0, 1, 0) becomes (0, 0.866, -0.5).
const glm::mat3 k_pointerTilt3(glm::vec3(1.0f, 0.0f, 0.0f),
                               glm::vec3(0.0f, kCos30, -kSin30),
                               glm::vec3(0.0f, kSin30, kCos30));

const glm::mat4 k_yUpToZUp(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f),
                           glm::vec4(0.0f, 0.0f, 1.0f, 0.0f),
                           glm::vec4(0.0f, -1.0f, 0.0f, 0.0f),
                           glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));

const std::vector<glm::vec2> k_noAxes = {glm::vec2(0.0f, 0.0f), glm::vec2(0.0f, 0.0f)};
const std::vector<unsigned int> k_noButtons = {0, 0, 0, 0, 0};

namespace QX
{
// 64 digits and the closing zero; digit value 26 is 'a'.
const char k_base64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const wchar_t* const k_productFolderName = L"Orvane";

std::vector<std::string>& MessageBoxLabels()
{
    // Never deleted, so the reference stays valid while other static objects are destroyed at
    // exit.
    static std::vector<std::string>* s_labels = new std::vector<std::string>{"Button1", "Button2", "Button3"};
    return *s_labels;
}
} // namespace QX
