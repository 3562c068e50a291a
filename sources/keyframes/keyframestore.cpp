#include <cstdio>
#include <stdexcept>

#include "keyframes/keyframekeys.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
void Field(QXSerialisation::Serialiser& s, KeyTransform& t)
{
    if (s.writing)
    {
        s.Write(t.position.x), s.Write(t.position.y), s.Write(t.position.z);
        s.Write(t.rotation.x), s.Write(t.rotation.y), s.Write(t.rotation.z), s.Write(t.rotation.w);
        s.Write(t.scale);
    }
    else
    {
        s.Read(t.position.x), s.Read(t.position.y), s.Read(t.position.z);
        s.Read(t.rotation.x), s.Read(t.rotation.y), s.Read(t.rotation.z), s.Read(t.rotation.w);
        s.Read(t.scale);
    }
}

std::string Bytes(const QX::FileHandle& file)
{
    return std::string(file.GetPointerConst(), file.GetSize());
}
} // namespace

namespace KeyFrameStore
{
std::string RawKey(const std::string& experiment, const char* item)
{
    char key[ProjectIO::MAX_KEY];
    std::snprintf(key, sizeof key, "%s::%s", experiment.c_str(), item);
    return key;
}

std::string WriteCameraKeys(const std::map<int32_t, CameraKey>& keys)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "cameraValueTrack");
    QXSerialisation::Serialiser s(file, true);
    s.Write(static_cast<int32_t>(keys.size()));
    for (const auto& entry : keys)
    {
        CameraKey key = entry.second;
        s.Write(entry.first);
        Field(s, key.primary);
        Field(s, key.secondary);
        s.Write(key.hold);
    }
    return Bytes(file);
}

std::map<int32_t, CameraKey> ReadCameraKeys(const std::string& bytes)
{
    QX::FileHandle file(new QX::MemoryFile(bytes.data(), bytes.size()), "cameraValueTrack");
    QXSerialisation::Serialiser s(file, false);
    std::map<int32_t, CameraKey> keys;
    int32_t count = 0;
    s.Read(count);
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t start = 0;
        CameraKey key;
        s.Read(start);
        Field(s, key.primary);
        Field(s, key.secondary);
        s.Read(key.hold);
        keys[start] = key;
    }
    return keys;
}

std::string WriteWorldStateKeys(const std::map<int32_t, WorldStateKey>& keys)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "worldStateTrack");
    QXSerialisation::Serialiser s(file, true);
    s.Write(static_cast<int32_t>(keys.size()));
    for (const auto& entry : keys)
    {
        s.Write(entry.first);
        QXSerialisation::WriteWorldState(file, entry.second.state);
        s.Write(entry.second.hold);
    }
    return Bytes(file);
}

std::map<int32_t, WorldStateKey> ReadWorldStateKeys(const std::string& bytes)
{
    QX::FileHandle file(new QX::MemoryFile(bytes.data(), bytes.size()), "worldStateTrack");
    QXSerialisation::Serialiser s(file, false);
    std::map<int32_t, WorldStateKey> keys;
    int32_t count = 0;
    s.Read(count);
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t start = 0;
        WorldStateKey key;
        s.Read(start);
        if (!QXSerialisation::ReadWorldState(file, key.state))
            QXSerialisation::Fail("ReadWorldState", 0);
        s.Read(key.hold);
        keys[start] = std::move(key);
    }
    return keys;
}
} // namespace KeyFrameStore
