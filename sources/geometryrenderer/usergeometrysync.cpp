#include "geometryrenderer/usergeometrysync.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <locale.h>

#include "engine/core.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"

namespace
{
constexpr const char* kUserGeometrySyncSourceName = "sources/geometryrenderer/usergeometrysync";
// The world state's slot of the UserGeometry item: one text per client slot.
constexpr int kUserGeometrySlot = 6;
constexpr int kSlots = 32;

// Numbers are read in the C notation even when the process runs under a
// locale with a decimal comma; peers write them so.
locale_t CLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return s_locale;
}

// printf "%.3f" of the value.
void AppendFixed3(std::string& text, float value)
{
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::fixed, 3);
    text.append(buffer, result.ptr);
}

void AppendChannel(std::string& text, uint8_t value)
{
    char buffer[4];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<int>(value));
    text.append(buffer, result.ptr);
}

// A leading finite number, as strtof reads it.
bool ReadFloat(const char* text, float& value)
{
    char* end = nullptr;
    errno = 0;
    value = strtof_l(text, &end, CLocale());
    return end != text && errno != ERANGE && std::isfinite(value);
}

// A leading base-10 integer from 0 to 255, as strtol reads it.
bool ReadChannel(const char* text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long read = strtol_l(text, &end, 10, CLocale());
    if (end == text || errno == ERANGE || read < 0 || read > 255)
        return false;
    value = static_cast<int>(read);
    return true;
}

// One vertex text: eight parts separated by commas. data[begin, end) holds
// it; the text after it is never part of a number, so the readers stop in it.
bool ReadVertex(const std::string& data, size_t begin, size_t end, glm::vec3& position, float& size, glm::ivec4& color)
{
    size_t starts[8];
    int parts = 0;
    starts[parts++] = begin;
    for (size_t i = begin; i < end; ++i)
    {
        if (data[i] != ',')
            continue;
        if (parts == 8)
            return false;
        starts[parts++] = i + 1;
    }
    if (parts != 8)
        return false;
    const char* text = data.c_str();
    for (int i = 0; i < 3; ++i)
        if (!ReadFloat(text + starts[i], position[i]))
            return false;
    if (!ReadFloat(text + starts[3], size))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!ReadChannel(text + starts[4 + i], color[i]))
            return false;
    return true;
}

// Closes the pending vertices as the kind says; other kinds leave them
// pending for the next group.
void Close(GeometryRenderer& renderer, const std::string& data, size_t begin, size_t end)
{
    if (end - begin != 1)
        return;
    switch (data[begin])
    {
        case 'l':
            renderer.EndLineStrip();
            break;
        case 'p':
            renderer.EndPoints();
            break;
        case 'c':
            renderer.EndCylinderStrip();
            break;
        case 's':
            renderer.EndSpheres();
            break;
        default:
            break;
    }
}
} // namespace

UserGeometrySync::UserGeometrySync(Core* core) : m_core(core)
{
}

UserGeometrySync::UserGeometrySync() : m_core(nullptr)
{
}

void UserGeometrySync::AddLineStrip()
{
    AddKind('l');
}

void UserGeometrySync::AddPoints()
{
    AddKind('p');
}

void UserGeometrySync::AddCylinderStrip()
{
    AddKind('c');
}

void UserGeometrySync::AddSpheres()
{
    AddKind('s');
}

void UserGeometrySync::AddKind(char kind)
{
    AppendPendingVertices();
    m_text += kind;
    m_text += ':';
}

void UserGeometrySync::AppendPendingVertices()
{
    if (!m_core || !m_core->GetGeometryRenderer())
        return;
    const GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
    AppendVertices(m_text, renderer.GetVertices(), renderer.GetVertexMark());
}

void UserGeometrySync::AppendVertices(std::string& text, const std::vector<GeometryRenderer::Vertex>& vertices,
                                      size_t begin)
{
    for (size_t i = begin; i < vertices.size(); ++i)
    {
        const GeometryRenderer::Vertex& vertex = vertices[i];
        for (int axis = 0; axis < 3; ++axis)
        {
            AppendFixed3(text, vertex.position[axis]);
            text += ',';
        }
        AppendFixed3(text, vertex.size);
        for (int channel = 0; channel < 4; ++channel)
        {
            text += ',';
            AppendChannel(text, vertex.color[channel]);
        }
        text += ';';
    }
}

void UserGeometrySync::Flush()
{
    if (m_core && m_core->GetMultiplayerClient() && m_core->GetMultiplayerClient()->IsActiveState())
        m_core->GetMultiplayerClient()->UpdateUserGeometry(m_text);
    m_text.clear();
}

void UserGeometrySync::ApplyRemoteUserGeometry()
{
    if (!m_core || !m_core->GetGeometryRenderer())
        return;
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const int narrationState = m_core->GetNarrationPlayer()->GetState();
    const bool playing = narrationState == 2 || narrationState == 3;
    const MultiplayerClient::State state = client->GetState();
    if (state != MultiplayerClient::Connected && state != MultiplayerClient::Paused && !playing)
        return;
    const int own = client->GetUserId();
    std::vector<std::string> texts(kSlots);
    m_core->GetWorldState()->GetSlot(kUserGeometrySlot, texts);
    const uint32_t slots = client->GetClientSlots();
    size_t budget = k_maxVerticesPerFrame;
    for (int i = 0; i < kSlots && i < static_cast<int>(texts.size()); ++i)
    {
        if ((playing && i == 0) || (i != own && ((slots >> i) & 1u) != 0))
            ParseUserGeometry(texts[i], *m_core->GetGeometryRenderer(), budget);
    }
}

void UserGeometrySync::ParseUserGeometry(const std::string& text)
{
    if (!m_core || !m_core->GetGeometryRenderer())
        return;
    size_t budget = k_maxVerticesPerFrame;
    ParseUserGeometry(text, *m_core->GetGeometryRenderer(), budget);
}

void UserGeometrySync::ParseUserGeometry(const std::string& text, GeometryRenderer& renderer, size_t& vertexBudget)
{
    if (text.size() > k_maxTextBytes)
    {
        Print(PRINT_WARNING, "User geometry text of %zu bytes dropped: a text holds at most %zu.", text.size(),
              k_maxTextBytes);
        return;
    }
    // Every vertex text ends with a semicolon.
    const size_t vertices = static_cast<size_t>(std::count(text.begin(), text.end(), ';'));
    if (vertices > vertexBudget)
    {
        Print(PRINT_WARNING, "User geometry of %zu vertices dropped: a frame takes at most %zu.", vertices,
              k_maxVerticesPerFrame);
        return;
    }
    vertexBudget -= vertices;

    const size_t vertexCountBefore = renderer.GetVertices().size();
    size_t groupBegin = 0;
    while (true)
    {
        const size_t colon = std::min(text.find(':', groupBegin), text.size());
        // Fields of the group; the last one is the kind.
        size_t fieldBegin = groupBegin;
        bool bad = false;
        while (true)
        {
            // Within the group only: a search to the end of the text for
            // every group would take quadratic time on a text of colons.
            const size_t semicolon =
                static_cast<size_t>(std::find(text.begin() + static_cast<std::ptrdiff_t>(fieldBegin),
                                              text.begin() + static_cast<std::ptrdiff_t>(colon), ';') -
                                    text.begin());
            if (semicolon >= colon)
                break;
            glm::vec3 position(0.0f);
            float size = 0.0f;
            glm::ivec4 color(0);
            if (!bad)
            {
                if (ReadVertex(text, fieldBegin, semicolon, position, size, color))
                {
                    renderer.AddVertex(position, size, color);
                }
                else
                {
                    Print(PRINT_ERROR, "Bad vertex while parsing user geometry string.");
                    PrintFunc("File:%s\nline:%d\n", kUserGeometrySyncSourceName, __LINE__);
                    bad = true;
                }
            }
            fieldBegin = semicolon + 1;
        }
        Close(renderer, text, fieldBegin, colon);
        if (colon >= text.size())
            break;
        groupBegin = colon + 1;
    }
    // What the text left unclosed would join the next strip anyone closes.
    renderer.DiscardPendingVertices(vertexCountBefore);
}
