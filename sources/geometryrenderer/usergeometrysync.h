#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxexport.h"

class Core;

// Shares what the user draws through Core's scene renderer with the other
// users of a multiplayer session, and draws theirs. A caller that wants a
// strip shared calls the matching Add operation right before closing it in
// the renderer; the pending vertices are then written as text. Once per frame
// Flush sends the text (the local user's UserGeometry item) and
// ApplyRemoteUserGeometry rebuilds the other users' strips from theirs.
//
// The text is a sequence of records: vertex texts
// "x,y,z,size,red,green,blue,alpha;" (three decimals, colour channels 0 to
// 255), then a kind letter and ':' ("l" line strip, "p" points, "c" cylinder
// strip, "s" spheres). Texts from peers are bounded: one over 1 MiB, or
// vertices beyond 100,000 in a frame, is dropped with one log line; a vertex
// with a number that is not finite or a channel outside 0 to 255 is bad, and
// vertices a text leaves unclosed are dropped. Main thread only.
class ORV_API UserGeometrySync
{
public:
    static constexpr size_t k_maxTextBytes = 1u << 20;
    static constexpr size_t k_maxVerticesPerFrame = 100000;

    // Shares through that Core's renderer, multiplayer client and world state.
    explicit UserGeometrySync(Core* core);
    // Without a Core: a sink that writes only the kind letters.
    UserGeometrySync();

    void AddLineStrip();
    void AddPoints();
    void AddCylinderStrip();
    void AddSpheres();
    // The pending vertices of the scene renderer as vertex texts.
    void AppendPendingVertices();
    // Sends the text while the session is connected or recording, then
    // empties it.
    void Flush();
    // The other users' texts (and a narration's recorded one) into the scene
    // renderer.
    void ApplyRemoteUserGeometry();
    // One text into the scene renderer.
    void ParseUserGeometry(const std::string& text);

    // The text collected since the last Flush.
    const std::string& GetText() const { return m_text; }

    // Parses one text into a renderer. vertexBudget is what the frame may
    // still add; a text that would go beyond it, or is over 1 MiB, is dropped
    // whole with one log line, else the budget shrinks by the text's vertices.
    static void ParseUserGeometry(const std::string& text, GeometryRenderer& renderer, size_t& vertexBudget);
    // Appends the vertex texts of the vertices from `begin` to the end.
    static void AppendVertices(std::string& text, const std::vector<GeometryRenderer::Vertex>& vertices,
                               size_t begin);

private:
    void AddKind(char kind);

    Core* m_core;
    std::string m_text;
};
