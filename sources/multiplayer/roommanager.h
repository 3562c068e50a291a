#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "multiplayer/roomlayout/roomlayout.h"
#include "statesync/worldstate.h"
#include "qxframework/qxexport.h"

class Core;
class CSharpCallback;
class ITransformation;
namespace QX
{
class FrameBuffer;
class RenderList;
class SceneNode;
class Texture;
}
class Shader;

// The virtual meeting room: its furniture, seats and the progress bar that
// long transfers show in it.
class ORV_API RoomManager
{
public:
    RoomManager();
    ~RoomManager();
    RoomManager(const RoomManager&) = delete;
    RoomManager& operator=(const RoomManager&) = delete;

    // Loads the room, the furniture and the television. A model that does
    // not load, or a room without its required nodes, leaves the room hidden
    // (logged).
    void Init(Core* core);

    // The room's progress bar lives in the host: it opens only through a
    // host that set the open callback (which gets the title) and closes only
    // through one that set the close callback; the head-up display's bar
    // follows it.
    void OpenProgressBar(const std::string& title);
    // The update callback gets the fraction times 100. Fractions that are not
    // finite, or 1 or more, are ignored: completion shows as the close.
    void UpdateProgressBar(float fraction);
    void CloseProgressBar();
    // Tells the host which action its cancel button performs.
    void SetProgressBarCancelAction(int action);
    // The host's callbacks (not owned; null removes one).
    void SetProgressBarCallback(CSharpCallback* callback) { m_openCallback = callback; }
    void SetUpdateProgressBarCallback(CSharpCallback* callback) { m_updateCallback = callback; }
    void SetCloseProgressBarCallback(CSharpCallback* callback) { m_closeCallback = callback; }
    void SetSetOnProgressCancelCallback(CSharpCallback* callback) { m_cancelCallback = callback; }

    // The room's root when it is to be drawn this frame, else null.
    QX::SceneNode* GetNode() const;
    // The furniture's roots for the caller's own drawing; null when a model
    // did not load.
    QX::SceneNode* GetTable() const { return m_conferenceTable.get(); }
    QX::SceneNode* GetRoundTable() const { return m_roundTable.get(); }
    QX::SceneNode* GetChair() const { return m_chair.get(); }

    // The television: 0 shows the text page, anything else keeps the last
    // picture (1 after every DisplayRaster).
    void SetDisplayState(int state);
    int GetDisplayState() const { return m_displayState; }
    // R8 shows as grey RGB, RGBA8 as RGBA, RGB8 as RGB; other types are not
    // 8-bit pictures and are refused. keep: the picture becomes the slide.
    void DisplayRaster(const Raster& raster, bool keep = false);
    // The picture is made, and shown as the slide, the first time the
    // television can be seen: a run that draws only off screen never makes
    // it. Whatever the television is given before that takes its place.
    void DisplayRasterWhenSeen(std::function<Raster()> make);
    // The picture last kept as the slide (empty before any).
    const Raster& GetSlideRaster() const { return m_slide; }
    // The slide again, while a picture (state 1) is shown.
    void DisplaySlideRaster();
    // A frame of a video being rendered and how far the rendering is.
    void DisplayOffscreenCapture(const Raster& raster, float progress = -1.0f);
    void ClearFrameBuffer();
    // Draws the text page into the television.
    void UpdateDisplayContent();
    // Appends a line to the page the television shows at the next update.
    // The caller formats it: no text becomes a format.
    void PushTextline(const std::string& line);
    const std::string& GetTextPage() const { return m_textPage; }
    // The television's colour texture (640 x 420 while it shows text).
    std::shared_ptr<QX::Texture> GetDisplayTexture() const;

    bool GetRoomVisibilityState() const { return m_roomOn; }
    void SetRoomVisibleState(bool on);
    bool GetKeepTVandFloor() const { return m_keepTVAndFloor; }
    void KeepFloorAndTV(bool keep);
    // Shows the closed wall instead of the windowed one.
    void HideWindows(bool hide);
    // Colours every part of the room but the television with that grey.
    void SetBrightness(float brightness);
    float GetBrightness() const { return m_brightness.Value(); }

    // Once a frame: light, television, chairs, floating screen.
    void Update(float seconds);

    // The table: 0 none, 1 conference, 2 round, 3 interview.
    uint8_t GetTableMode() const { return m_tableMode; }
    void SetTableSeating(uint8_t mode) { m_tableMode = mode; }
    int GetChairCount() const { return m_chairCount; }
    // At most the twelve chairs the model is prepared for.
    void SetChairCount(int count);
    // The chairs' placements, in the room's order.
    std::vector<glm::mat4> GetChairTransforms() const { return m_chairTransforms; }
    // on: the chair at that placement is drawn highlighted this frame; off:
    // none is.
    void SetHighlightedChair(bool on, const glm::mat4& placement);
    // The chair the user chose last.
    void SetSelectedChairTransform(const glm::mat4& placement);
    // Places a transformation one unit in front of the selected chair.
    void MoveTransformToFrontOfChair(ITransformation* transformation);

    // The corners of the floor area the user may teleport within (z plays
    // no part).
    glm::vec3 GetMinWalkingArea() const { return m_minWalkingArea; }
    glm::vec3 GetMaxWalkingArea() const { return m_maxWalkingArea; }
    // Draws the chairs: the highlighted ones first, then all.
    void RenderNodes(QX::RenderList& list);
    // Whether the room shows a progress bar.
    bool HasProgressBar() const { return m_progressBarOpen; }

private:
    friend class RoomManagerTestAccess;

    // The session's or the narration's room, not the local settings.
    bool IsShared() const;
    bool IsConnected() const;
    const StateSync::WorldState::GlobalRecord* Shared() const;
    void LayOutChairs();
    void DrawFloatingScreen();
    void DrawInstanced(QX::SceneNode* node, QX::RenderList& list, const std::vector<glm::mat4>& placements,
                       bool highlight);
    // Binds the television's frame buffer cleared to its clear colour; the
    // caller keeps the drawing state around it.
    void BindClearedTV();
    void SetTVFullyLit(bool lit);
    void ShowOnTV();

    Core* m_core = nullptr;
    // The resource files Init loads: room, conference table, round table,
    // chair.
    std::string m_modelFiles[4];
    Shader* m_highlightShader = nullptr;
    std::unique_ptr<QX::SceneNode> m_room;
    std::unique_ptr<QX::SceneNode> m_conferenceTable;
    std::unique_ptr<QX::SceneNode> m_roundTable;
    std::unique_ptr<QX::SceneNode> m_chair;
    std::vector<QX::SceneNode*> m_tvNodes;
    std::vector<glm::mat4> m_chairTransforms;
    std::vector<glm::mat4> m_highlightedChairs;
    glm::mat4 m_selectedChair = glm::mat4(1.0f);
    glm::vec3 m_minWalkingArea = glm::vec3(0.0f);
    glm::vec3 m_maxWalkingArea = glm::vec3(0.0f);
    bool m_roomOn = true;
    bool m_keepTVAndFloor = false;
    bool m_highlightOn = false;
    bool m_chairSelected = false;
    uint8_t m_tableMode = 0;
    int m_chairCount = 0;
    int m_fontStyle = 0;
    int m_displayWidth = 640;
    int m_displayHeight = 420;
    Raster m_slide;
    std::function<Raster()> m_pictureWhenSeen;
    RoomLayout::Brightness m_brightness;
    std::string m_textPage;
    std::unique_ptr<QX::FrameBuffer> m_frameBuffer;
    int m_displayState = 0;
    CSharpCallback* m_openCallback = nullptr;
    CSharpCallback* m_updateCallback = nullptr;
    CSharpCallback* m_closeCallback = nullptr;
    CSharpCallback* m_cancelCallback = nullptr;
    bool m_progressBarOpen = false;
};

// Mirror mode seats every other user at the meeting table.
// The seated eye position of a seat (0…9); the origin unless the room holds
// ten chairs.
ORV_API glm::vec3 GetSeatPosition(int seat, const RoomManager* room);
// Seats a head pose of user slot `slot`, seen by the local user `localSlot`.
ORV_API void GetSeatTransform(glm::mat4& transform, int slot, int localSlot, const RoomManager* room);
// Seats a controller pose the same way.
ORV_API void GetSeatHandTransform(glm::mat4& transform, int slot, int localSlot, const RoomManager* room);
ORV_API glm::vec3 GetTableCenter();
