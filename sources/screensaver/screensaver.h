#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "qxframework/qxexport.h"

class Core;
class Toolchain;

// The unattended exhibit: with exhibit mode on and nobody using the system
// for 15 seconds, an attract loop plays the current volume's intro sequence
// and every 38 seconds moves on to the next library volume whose notes hold
// one of the keywords in "exhibitModeKeywords"; any movement (the headset
// wearer's head, or the desktop camera's controls) stops it. Frame thread
// only.
class ORV_API ScreenSaver
{
public:
    static constexpr float kIdleSeconds = 15.0f;
    static constexpr float kShowSeconds = 38.0f;

    explicit ScreenSaver(Core* core);

    void SetToolchain(const std::shared_ptr<Toolchain>& toolchain) { m_toolchain = toolchain; }
    // On: both hands get their default tools back and the side views of the
    // main virtual display are hidden.
    void SetIsExhibitMode(bool on);
    bool GetIsExhibitMode() const { return m_isExhibitMode; }
    bool GetIsScreenSaverOn() const { return m_isScreenSaverOn; }
    // dt: seconds since the last frame.
    void Update(float dt);

    float GetIdleTimer() const { return m_idleTimer; }
    float GetShowTimer() const { return m_showTimer; }
    // The volume last asked for (empty before the first), and how many times
    // one was asked for.
    std::string GetRequestedVolume() const { return m_requestedVolume; }
    int GetRequestCount() const { return m_requestCount; }

    // The next exhibit volume after current (empty: none) among entries, in
    // library order: entries whose notes contain one of the comma-separated
    // keywords and whose path is a project file. Empty when nothing is to
    // change.
    static std::string ChooseNext(const std::vector<VolumeLibrary::LibraryEntry>& entries, const std::string& current,
                                  const std::string& keywords);

private:
    void ShowNextVolume();
    glm::vec3 HeadPosition() const;
    bool IsActive(const glm::vec3& head) const;

    Core* m_core;
    glm::vec3 m_lastHeadPosition{0.0f};
    float m_showTimer = 0.0f;
    float m_idleTimer = 0.0f;
    std::shared_ptr<Toolchain> m_toolchain;
    bool m_isScreenSaverOn = false;
    bool m_isExhibitMode = false;
    bool m_wasHeadsetMounted = false;
    // An opening asked for and not yet current: not asked again until it is,
    // or until a whole showing time has passed.
    std::string m_requestedVolume;
    float m_requestAge = 0.0f;
    bool m_isRequestPending = false;
    int m_requestCount = 0;
};
