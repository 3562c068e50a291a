#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct ImGuiStyle;
struct ImGuiTextFilter;
struct ImVec4;

// The parts of the profiler window that need no window: graph history,
// thread panel rows, the log filter, the layout file and the colours.
namespace ProfilerView
{
constexpr int kGraphCount = 6;
constexpr int kGraphLength = 400;
// Seconds between two samples of the graphs.
constexpr double kSampleInterval = 0.1;

// The six graphs (frame rate, free video memory, free physical memory,
// memory of the process, cache size, reserved memory; MB): ring buffers
// written by the profiler window's thread and kept across re-openings.
class GraphHistory
{
public:
    static GraphHistory& GetInstance();

    // Stores one sample of every graph at the write index and advances it
    // when the clock (seconds) has passed the time of the next sample; true
    // when it did. At most one sample per kSampleInterval on average: a
    // clock that was away for long does not catch up with a burst.
    bool Sample(double now, const float (&values)[kGraphCount]);
    // Where the next sample goes: the oldest value of each ring.
    int GetWriteIndex() const { return m_writeIndex.load(); }
    const float* GetValues(int graph) const { return m_values[graph]; }

private:
    float m_values[kGraphCount][kGraphLength] = {};
    std::atomic<int> m_writeIndex{0};
    double m_nextSample = 0.0;
};

// Buttons per row of a thread panel of count threads: the integer square
// root (at least 1).
size_t ThreadsPerRow(size_t count);
// Whether the button at index closes its row (the next one starts a row).
bool EndsRow(size_t index, size_t count);

// The lines of the log that pass the filter, as [begin, end) byte ranges of
// the text: the pieces between the recorded line breaks, and the text after
// the last one when it is not empty (so a text without line break is tested
// whole).
std::vector<std::pair<int, int>> FilterLines(const std::string& text, const std::vector<int>& lineOffsets,
                                             const ImGuiTextFilter& filter);

// The layout the windows start with ("imgui.ini" format).
extern const char* const kDefaultLayout;
// What the layout file becomes when a window opens: the defaults, a line
// break, then what the file held, whose entries take precedence.
std::string ComposeLayout(const std::string& previous);
// "imgui.ini" in the local application-data folder; computed once.
const std::string& LayoutPath();
// The file's content; empty when there is none.
std::string ReadLayout();
// Replaces the file whole (or leaves it as it was); false, logged, on failure.
bool WriteLayout(const std::string& text);

// The dark colour theme.
void ApplyTheme(ImGuiStyle& style);
// A thread state's button label and colour (states beyond Throttled show as
// Waiting).
const char* ThreadStateName(unsigned state);
ImVec4 ThreadStateColor(unsigned state);
} // namespace ProfilerView
