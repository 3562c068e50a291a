#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class Core;
class CSharpCallback;
class ITransformation;
namespace QX
{
class RenderList;
class SceneNode;
}

// The virtual meeting room: its furniture, seats and the progress bar that
// long transfers show in it.
class ORV_API RoomManager
{
public:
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

    // The room's root scene node; null while the room is hidden.
    QX::SceneNode* GetNode() const
    {
        // pending: multiplayer
        return nullptr;
    }
    // The room television: what it shows (0 the default picture), and a
    // picture of its own.
    void SetDisplayState(int)
    {
        // pending: multiplayer
    }
    void ClearFrameBuffer()
    {
        // pending: multiplayer
    }
    void DisplayRaster(const Raster&, bool)
    {
        // pending: multiplayer
    }
    // Refreshes what the room screen shows.
    void UpdateDisplayContent()
    {
        // pending: multiplayer
    }
    bool GetRoomVisibilityState() const
    {
        // pending: multiplayer
        return false;
    }
    void SetRoomVisibleState(bool)
    {
        // pending: multiplayer
    }
    // Places a project in front of the user's chair (mirror mode).
    void MoveTransformToFrontOfChair(ITransformation*)
    {
        // pending: multiplayer
    }
    void Update(float)
    {
        // pending: multiplayer
    }
    // Appends a line to the room's text display.
    void PushTextline(const std::string&)
    {
        // pending: multiplayer
    }
    // Highlights the chair (0: none).
    void SetHighlightedChair(int, const glm::mat4&)
    {
        // pending: multiplayer
    }
    // The television shows its slide again.
    void DisplaySlideRaster()
    {
        // pending: multiplayer
    }
    void DisplayCaptureProgress(const Raster&, float)
    {
        // pending: multiplayer
    }
    void HideWindows(bool)
    {
        // pending: multiplayer
    }
    bool GetKeepTVandFloor() const
    {
        // pending: multiplayer
        return false;
    }
    void KeepFloorAndTV(bool)
    {
        // pending: multiplayer
    }
    // The table: 0 none, 1 conference, 2 round, 3 interview.
    uint8_t GetTableMode() const
    {
        // pending: multiplayer
        return 0;
    }
    void SetTableSeating(uint8_t)
    {
        // pending: multiplayer
    }
    int GetChairCount() const
    {
        // pending: multiplayer
        return 0;
    }
    void SetChairCount(int)
    {
        // pending: multiplayer
    }
    // The chairs' transforms, in seat order.
    std::vector<glm::mat4> GetChairTransforms() const
    {
        // pending: multiplayer
        return {};
    }
    // The chair the user teleported onto.
    void SetSelectedChairTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    // The corners of the floor area the user may teleport within (z plays
    // no part).
    glm::vec3 GetMinWalkingArea() const { return m_minWalkingArea; }
    glm::vec3 GetMaxWalkingArea() const { return m_maxWalkingArea; }
    // Draws the chairs at their seats.
    void RenderNodes(QX::RenderList&)
    {
        // pending: multiplayer
    }
    // The furniture model of the file; null until loaded.
    QX::SceneNode* GetFurnitureNode(const std::string&) const
    {
        // pending: multiplayer
        return nullptr;
    }
    // Where the local user sits in mirror mode.
    glm::vec3 GetMirrorModeSeatPosition() const
    {
        // pending: multiplayer
        return glm::vec3(0.0f);
    }
    // A user's seat pose in mirror mode, for the head pose given.
    glm::mat4 GetSeatTransform(const glm::mat4& head, int /*slot*/, int /*localUser*/) const
    {
        // pending: multiplayer
        return head;
    }
    // Whether the room shows a progress bar.
    bool HasProgressBar() const { return m_progressBarOpen; }

private:
    friend class RoomManagerTestAccess;

    Core* m_core = nullptr;
    CSharpCallback* m_openCallback = nullptr;
    CSharpCallback* m_updateCallback = nullptr;
    CSharpCallback* m_closeCallback = nullptr;
    CSharpCallback* m_cancelCallback = nullptr;
    bool m_progressBarOpen = false;
    glm::vec3 m_minWalkingArea = glm::vec3(0.0f);
    glm::vec3 m_maxWalkingArea = glm::vec3(0.0f);
};
