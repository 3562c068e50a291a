#include "cards/cardrecord.h"

#include <memory>
#include <sstream>

#include <json/writer.h>

#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
// The value of a JSON text without its comments; null when it does not parse.
Json::Value ParseText(const std::string& text)
{
    Json::Value value;
    ParseJson(text, value, nullptr, JsonComments::Dropped);
    return value;
}

// A pose member given as JSON text stands for the value it holds.
Json::Value Unwrap(Json::Value value)
{
    if (value.isString())
        return ParseText(value.asString());
    return value;
}

bool Present(const Json::Value& object, const char* key)
{
    return !object[key].isNull();
}

glm::vec3 Vec3(const Json::Value& v)
{
    return glm::vec3(v["X"].asFloat(), v["Y"].asFloat(), v["Z"].asFloat());
}

// A missing "W" reads as 0; the quaternion is kept as given.
glm::quat Quat(const Json::Value& v)
{
    glm::quat q;
    q.x = v["X"].asFloat();
    q.y = v["Y"].asFloat();
    q.z = v["Z"].asFloat();
    q.w = v["W"].asFloat();
    return q;
}

Json::Value Vec3Json(const glm::vec3& v)
{
    Json::Value out(Json::objectValue);
    out["X"] = v.x;
    out["Y"] = v.y;
    out["Z"] = v.z;
    return out;
}

Json::Value QuatJson(const glm::quat& q)
{
    Json::Value out(Json::objectValue);
    out["X"] = q.x;
    out["Y"] = q.y;
    out["Z"] = q.z;
    out["W"] = q.w;
    return out;
}
} // namespace

Json::Value CardRecord::ToJson() const
{
    Json::Value out(Json::objectValue);
    out["title"] = m_title;
    out["description"] = m_description;
    Json::Value pose(Json::objectValue);
    pose["position"] = Vec3Json(m_user_position);
    pose["rotation"] = QuatJson(m_user_rotation);
    out["pose"] = pose;
    Json::Value scenePose(Json::objectValue);
    scenePose["position"] = Vec3Json(m_scene_position);
    scenePose["rotation"] = QuatJson(m_scene_rotation);
    scenePose["scale"] = Vec3Json(m_scene_scale);
    out["scenePose"] = scenePose;
    out["satelliteData"] = m_shaderSettings.empty() ? Json::Value() : ParseText(m_shaderSettings);
    out["name"] = m_projectName;
    out["frame"] = m_currentFrame;
    return out;
}

bool CardRecord::PoseFromJson(Json::Value value)
{
    value = Unwrap(std::move(value));
    bool applied = false;
    if (Present(value, "position"))
    {
        m_user_position = Vec3(value["position"]);
        applied = true;
    }
    if (Present(value, "rotation"))
    {
        m_user_rotation = Quat(value["rotation"]);
        applied = true;
    }
    return applied;
}

void CardRecord::ScenePoseFromJson(Json::Value value)
{
    value = Unwrap(std::move(value));
    if (Present(value, "position"))
        m_scene_position = Vec3(value["position"]);
    if (Present(value, "rotation"))
        m_scene_rotation = Quat(value["rotation"]);
    if (Present(value, "scale"))
        m_scene_scale = Vec3(value["scale"]);
}

void CardRecord::FromJson(Json::Value value)
{
    // Logged, not printed: the host owns standard output.
    Print(PRINT_INFO, "Card from JSON: %s", value.toStyledString().c_str());
    if (!value.isObject())
    {
        m_hasPose = false;
        return;
    }
    if (value["title"].isString())
        m_title = value["title"].asString();
    if (value["description"].isString())
        m_description = value["description"].asString();
    if (value["name"].isString())
        m_projectName = value["name"].asString();
    bool hasPose = false;
    if (Present(value, "pose"))
        hasPose = PoseFromJson(value["pose"]);
    if (Present(value, "sceneSpec"))
        hasPose = PoseFromJson(value["sceneSpec"]);
    if (Present(value, "scenePose"))
        ScenePoseFromJson(value["scenePose"]);
    const Json::Value& settings = value["satelliteData"];
    if (settings.isObject())
    {
        // What ToJson gives back: the settings parsed. Kept as compact text.
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        m_shaderSettings = Json::writeString(writer, settings);
    }
    else if (!settings.isNull())
    {
        m_shaderSettings = settings.asString();
    }
    if (Present(value, "frame"))
        m_currentFrame = value["frame"].asInt();
    m_hasPose = hasPose;
}

void Serialise(QXSerialisation::Serialiser& s, CardRecord& card)
{
    s.Field(card.m_user_position);
    s.Field(card.m_user_rotation);
    s.Field(card.m_scene_position);
    s.Field(card.m_scene_rotation);
    s.Field(card.m_scene_scale);
    s.Field(card.m_title);
    s.Field(card.m_description);
    s.Field(card.m_projectName);
    s.Field(card.m_shaderSettings);
    s.Field(card.m_imageFilename);
    s.Field(card.m_imageDataFull);
    s.Field(card.m_imageDataThumbnail);
    s.Field(card.m_currentFrame);
    s.Field(card.m_hasPose);
    if (s.writing)
    {
        // An attached project without a pose keeps its block too.
        if (!card.m_hasPose && !card.m_has_2)
            return;
        s.Write(card.m_has_2);
    }
    else
    {
        if (s.Remaining() == 0)
            return;
        s.Read(card.m_has_2);
        if (!card.m_has_2)
            return;
    }
    s.Field(card.m_position_2);
    s.Field(card.m_rotation_2);
    s.Field(card.m_scale_2);
    s.Field(card.m_shaderSettings_2);
    s.Field(card.m_projectName_2);
}

namespace CardRecords
{
std::string ToBytes(const CardRecord& card)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "card");
    QXSerialisation::Write(file, card);
    return std::string(file.GetPointerConst(), file.GetSize());
}

CardRecord FromBytes(const std::string& bytes)
{
    QX::FileHandle file(new QX::MemoryFile(bytes.data(), bytes.size()), "card");
    CardRecord card;
    QXSerialisation::Read(file, card);
    return card;
}
} // namespace CardRecords
