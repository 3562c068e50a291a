#pragma once

#include <cstdint>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <json/value.h>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace QXSerialisation
{
class Serialiser;
}

// A saved view of one project, and optionally of a second, attached one:
// where the viewer stood, where the project sat, the frame, the render
// settings of each project and a picture. Its binary form is the value of a
// card in the card store and the whole of a ".ovc" card file.
struct ORV_API CardRecord
{
    glm::vec3 m_user_position = glm::vec3(0.0f);
    glm::quat m_user_rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 m_scene_position = glm::vec3(0.0f);
    glm::quat m_scene_rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 m_scene_scale = glm::vec3(1.0f);
    glm::vec3 m_position_2 = glm::vec3(0.0f);
    glm::quat m_rotation_2 = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 m_scale_2 = glm::vec3(1.0f);
    std::string m_title;
    std::string m_description;
    std::string m_projectName;
    std::string m_projectName_2;
    std::string m_shaderSettings;
    std::string m_shaderSettings_2;
    // Carried for the host only.
    std::string m_imageFilename;
    // PNG files in standard Base64.
    std::string m_imageDataFull;
    std::string m_imageDataThumbnail;
    int32_t m_currentFrame = -1;
    bool m_hasPose = false;
    bool m_has_2 = false;

    CardRecord() = default;

    // "title", "description", "pose", "scenePose", "satelliteData" (the
    // parsed settings, null when they do not parse), "name" and "frame".
    Json::Value ToJson() const;
    // Takes the members present; one of a kind that cannot be converted
    // throws Json::LogicError after the members before it were taken.
    void FromJson(Json::Value value);
    // True when the value held a "position" or a "rotation".
    bool PoseFromJson(Json::Value value);
    void ScenePoseFromJson(Json::Value value);
};

// Rows 1-14 always; the attached-project block when m_hasPose or m_has_2 is
// set. Reading stops after row 14 at the end of the data or at a zero
// m_has_2 byte. Failures throw QXSerialisation's I/O error.
void Serialise(QXSerialisation::Serialiser& s, CardRecord& card);

namespace CardRecords
{
// The serialised form as bytes, and a record from them (throws on data cut
// short).
ORV_API std::string ToBytes(const CardRecord& card);
ORV_API CardRecord FromBytes(const std::string& bytes);
} // namespace CardRecords
