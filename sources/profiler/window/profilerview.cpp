/*
 * Supplies the profiler window with sampled graph values, thread grid arithmetic, filtered log
 * ranges, the saved window layout and the colours. GraphHistory is the part with changing state: a
 * single object that outlives each window, so the curves continue after a re-opening. The layout
 * runs in a cycle: ReadLayout gives the old text, ComposeLayout puts the defaults before it, and
 * WriteLayout stores the result. The row, filter and colour functions work from their arguments
 * and fixed tables.
 */
#include "profiler/window/profilerview.h"

#include <imgui.h>

#include <boost/filesystem/path.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace ProfilerView
{
namespace
{
constexpr const char* kProfilerViewSourceName = "profiler/window/profilerview";
constexpr const char* kLayoutFileName = "imgui.ini";

// Each colour carries its own target index, so the order of the table has no effect on the result.
struct ThemeColor
{
    ImGuiCol index;
    ImVec4 color;
};

// Dark greys with green highlights, in the order of the colour enumeration.
const ThemeColor kTheme[] = {
    {ImGuiCol_Text, ImVec4(0.80f, 0.80f, 0.83f, 1.00f)},
    {ImGuiCol_TextDisabled, ImVec4(0.40f, 0.33f, 0.75f, 1.00f)},
    {ImGuiCol_WindowBg, ImVec4(0.05f, 0.05f, 0.06f, 1.00f)},
    {ImGuiCol_ChildBg, ImVec4(0.07f, 0.07f, 0.09f, 1.00f)},
    {ImGuiCol_PopupBg, ImVec4(0.07f, 0.07f, 0.09f, 1.00f)},
    {ImGuiCol_Border, ImVec4(0.09f, 0.17f, 0.04f, 0.55f)},
    {ImGuiCol_BorderShadow, ImVec4(0.92f, 0.91f, 0.88f, 0.00f)},
    {ImGuiCol_FrameBg, ImVec4(0.10f, 0.09f, 0.12f, 1.00f)},
    {ImGuiCol_FrameBgHovered, ImVec4(0.24f, 0.23f, 0.29f, 1.00f)},
    {ImGuiCol_FrameBgActive, ImVec4(0.56f, 0.56f, 0.58f, 1.00f)},
    {ImGuiCol_TitleBg, ImVec4(0.10f, 0.09f, 0.12f, 1.00f)},
    {ImGuiCol_TitleBgActive, ImVec4(0.07f, 0.07f, 0.09f, 1.00f)},
    {ImGuiCol_TitleBgCollapsed, ImVec4(1.00f, 0.98f, 0.95f, 0.75f)},
    {ImGuiCol_MenuBarBg, ImVec4(0.10f, 0.09f, 0.12f, 1.00f)},
    {ImGuiCol_ScrollbarBg, ImVec4(0.10f, 0.09f, 0.12f, 1.00f)},
    {ImGuiCol_ScrollbarGrab, ImVec4(0.80f, 0.80f, 0.83f, 0.31f)},
    {ImGuiCol_ScrollbarGrabHovered, ImVec4(0.56f, 0.56f, 0.58f, 1.00f)},
    {ImGuiCol_ScrollbarGrabActive, ImVec4(0.06f, 0.05f, 0.07f, 1.00f)},
    {ImGuiCol_CheckMark, ImVec4(0.06f, 1.00f, 0.00f, 0.77f)},
    {ImGuiCol_SliderGrab, ImVec4(0.80f, 0.80f, 0.83f, 0.31f)},
    {ImGuiCol_SliderGrabActive, ImVec4(0.06f, 0.05f, 0.07f, 1.00f)},
    {ImGuiCol_Button, ImVec4(0.10f, 0.09f, 0.12f, 1.00f)},
    {ImGuiCol_ButtonHovered, ImVec4(0.24f, 0.23f, 0.29f, 1.00f)},
    {ImGuiCol_ButtonActive, ImVec4(0.56f, 0.56f, 0.58f, 1.00f)},
    {ImGuiCol_Header, ImVec4(0.10f, 0.09f, 0.12f, 1.00f)},
    {ImGuiCol_HeaderHovered, ImVec4(0.56f, 0.56f, 0.58f, 1.00f)},
    {ImGuiCol_HeaderActive, ImVec4(0.06f, 0.05f, 0.07f, 1.00f)},
    {ImGuiCol_Separator, ImVec4(0.26f, 0.25f, 0.30f, 1.00f)},
    {ImGuiCol_SeparatorHovered, ImVec4(0.40f, 0.39f, 0.45f, 1.00f)},
    {ImGuiCol_SeparatorActive, ImVec4(0.56f, 0.56f, 0.58f, 1.00f)},
    {ImGuiCol_ResizeGrip, ImVec4(0.00f, 0.00f, 0.00f, 0.00f)},
    {ImGuiCol_ResizeGripHovered, ImVec4(0.56f, 0.56f, 0.58f, 1.00f)},
    {ImGuiCol_ResizeGripActive, ImVec4(0.06f, 0.05f, 0.07f, 1.00f)},
    {ImGuiCol_PlotLines, ImVec4(0.40f, 0.39f, 0.38f, 0.63f)},
    {ImGuiCol_PlotLinesHovered, ImVec4(0.25f, 1.00f, 0.00f, 1.00f)},
    {ImGuiCol_PlotHistogram, ImVec4(0.40f, 0.39f, 0.38f, 0.63f)},
    {ImGuiCol_PlotHistogramHovered, ImVec4(0.25f, 1.00f, 0.00f, 1.00f)},
    {ImGuiCol_TextSelectedBg, ImVec4(0.25f, 1.00f, 0.00f, 0.43f)},
    {ImGuiCol_DragDropTarget, ImVec4(1.00f, 1.00f, 0.00f, 0.90f)},
    {ImGuiCol_NavHighlight, ImVec4(0.26f, 0.59f, 0.98f, 1.00f)},
    {ImGuiCol_NavWindowingHighlight, ImVec4(1.00f, 1.00f, 1.00f, 0.70f)},
    {ImGuiCol_ModalWindowDimBg, ImVec4(1.00f, 0.98f, 0.95f, 0.73f)},
};
static_assert(sizeof(kTheme) / sizeof(kTheme[0]) == 42, "the theme sets 42 colours");

// Indexed by Profiler::ThreadState, so the names and the colours below must keep the order of its
// values 0, 1 and 2.
const char* const kStateNames[] = {"Waiting", "Working", "Throttled"};
const ImVec4 kStateColors[] = {
    ImVec4(0.255f, 0.255f, 0.255f, 1.0f),
    ImVec4(0.512f, 0.948f, 0.462f, 1.0f),
    ImVec4(0.587f, 0.600f, 0.085f, 1.0f),
};
} // namespace

GraphHistory& GraphHistory::GetInstance()
{
    // Never destroyed: a window thread may still draw while the process ends.
    static GraphHistory* s_history = new GraphHistory;
    return *s_history;
}

// A first call at 10.00 only sets the start and returns false. A call at 10.02 stores a sample and
// moves the next time to 10.10, so 10.05 is refused and 10.12 is stored, with 10.20 next. Adding
// the interval to the planned time, not to the clock, keeps late frames from lowering the average
// rate. After a pause until 15.00 the next time becomes 15.10.
bool GraphHistory::Sample(double now, const float (&values)[kGraphCount])
{
    if (m_nextSample == 0.0)
        m_nextSample = now;
    if (now <= m_nextSample)
        return false;
    const int index = m_writeIndex.load();
    for (int graph = 0; graph < kGraphCount; ++graph)
        m_values[graph][index] = values[graph];
    m_nextSample += kSampleInterval;
    // Far behind (the window was closed, the machine stalled): start afresh
    // from now instead of sampling every frame until caught up.
    if (m_nextSample < now)
        m_nextSample = now + kSampleInterval;
    // The index moves on after the column is filled, so it does not pass values still being
    // written. With 400 slots, 399 wraps to 0.
    m_writeIndex.store((index + 1) % kGraphLength);
    return true;
}

// Counts up while the next square still fits: 10 threads give 3, since 9 <= 10 < 16. Zero threads
// give 1, which keeps the modulo in EndsRow defined.
size_t ThreadsPerRow(size_t count)
{
    size_t root = 1;
    while ((root + 1) * (root + 1) <= count)
        ++root;
    return root;
}

bool EndsRow(size_t index, size_t count)
{
    // With 10 threads the indexes 2, 5 and 8 close a row, and index 9 stands alone in the fourth.
    const size_t perRow = ThreadsPerRow(count);
    return index % perRow == perRow - 1;
}

// For the text "ab", a line break and "cd", with the offset 2, the candidates are [0, 2) and [3,
// 5); the break itself belongs to no range.
std::vector<std::pair<int, int>> FilterLines(const std::string& text, const std::vector<int>& lineOffsets,
                                             const ImGuiTextFilter& filter)
{
    std::vector<std::pair<int, int>> lines;
    const char* base = text.c_str();
    int begin = 0;
    // Captures begin by reference, so it has to run before begin moves to the next line.
    auto test = [&](int end) {
        if (filter.PassFilter(base + begin, base + end))
            lines.emplace_back(begin, end);
    };
    const int size = static_cast<int>(text.size());
    for (int offset : lineOffsets)
    {
        // The offsets must rise and lie inside the text; the first that does not ends the loop,
        // and the rest of the text is tested as one piece.
        if (offset < begin || offset >= size)
            break;
        test(offset);
        begin = offset + 1;
    }
    // A text that ends in a recorded line break has begin equal to size here and adds no empty
    // last line.
    if (begin < size)
        test(size);
    return lines;
}

// The Threadpool titles end in a space because ProfilerWindow::DrawFrame builds them that way.
// ImGui matches an entry to a window by its exact title, so a renamed group loses its default
// place.
const char* const kDefaultLayout = "\n"
                                   "[Window][Debug##Default]\n"
                                   "Pos=60,60\n"
                                   "Size=400,400\n"
                                   "Collapsed=0\n"
                                   "\n"
                                   "[Window][Stats]\n"
                                   "Pos=25,34\n"
                                   "Size=650,227\n"
                                   "Collapsed=0\n"
                                   "\n"
                                   "[Window][Graphs]\n"
                                   "Pos=699,35\n"
                                   "Size=1084,803\n"
                                   "Collapsed=0\n"
                                   "\n"
                                   "[Window][Threadpool LZ4 Compression ]\n"
                                   "Pos=27,278\n"
                                   "Size=297,298\n"
                                   "Collapsed=0\n"
                                   "\n"
                                   "[Window][Threadpool Project IO ]\n"
                                   "Pos=343,277\n"
                                   "Size=183,96\n"
                                   "Collapsed=0\n"
                                   "\n"
                                   "[Window][Threadpool ConversionDriver ]\n"
                                   "Pos=25,594\n"
                                   "Size=300,298\n"
                                   "Collapsed=0\n"
                                   "\n";

std::string ComposeLayout(const std::string& previous)
{
    return std::string(kDefaultLayout) + "\n" + previous;
}

const std::string& LayoutPath()
{
    static const std::string s_path =
        (QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / kLayoutFileName).string();
    return s_path;
}

std::string ReadLayout()
{
    // Stays empty if the file cannot be opened, so a first start gets the defaults alone.
    std::string text;
    QX::FileHandle file = QX::FileSystem::OpenFile(LayoutPath(), QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (file.Valid())
        file.ReadAll(text);
    return text;
}

bool WriteLayout(const std::string& text)
{
    boost::filesystem::path root;
    std::string error = "the folder cannot be made";
    if (QX::FileSystem::EnsureLocationRoot(QX::Location::LocalAppData, root))
    {
        QX::AtomicFileWriter writer(LayoutPath());
        // The tests stop at the first failure, so Commit, which puts the new file in place, is
        // reached only after a complete write.
        if (writer.Valid() && writer.GetHandle().Write(text.data(), text.size()) && writer.Commit())
            return true;
        error = writer.GetError();
    }
    Print(PRINT_WARNING, "Could not save the profiler window's layout: %s", error.c_str());
    PrintFunc("File:%s\nline:%d\n", kProfilerViewSourceName, __LINE__);
    return false;
}

void ApplyTheme(ImGuiStyle& style)
{
    for (const ThemeColor& entry : kTheme)
        style.Colors[entry.index] = entry.color;
}

const char* ThreadStateName(unsigned state)
{
    // A state of 3 or more would index past the table, so it falls back to entry 0.
    return kStateNames[state < 3 ? state : 0];
}

ImVec4 ThreadStateColor(unsigned state)
{
    return kStateColors[state < 3 ? state : 0];
}
} // namespace ProfilerView
