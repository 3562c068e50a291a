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

// count, then per key in ascending start: start, value, hold.
template <typename Key, typename WriteValue>
std::string WriteKeys(const std::map<int32_t, Key>& keys, const char* name, WriteValue writeValue)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), name);
    QXSerialisation::Serialiser s(file, true);
    s.Write(static_cast<int32_t>(keys.size()));
    for (const auto& entry : keys)
    {
        s.Write(entry.first);
        writeValue(s, entry.second);
        s.Write(entry.second.hold);
    }
    return std::string(file.GetPointerConst(), file.GetSize());
}

// A repeated start keeps the later entry.
template <typename Key, typename ReadValue>
std::map<int32_t, Key> ReadKeys(const std::string& bytes, const char* name, ReadValue readValue)
{
    QX::FileHandle file(new QX::MemoryFile(bytes.data(), bytes.size()), name);
    QXSerialisation::Serialiser s(file, false);
    std::map<int32_t, Key> keys;
    int32_t count = 0;
    s.Read(count);
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t start = 0;
        Key key;
        s.Read(start);
        readValue(s, key);
        s.Read(key.hold);
        keys[start] = std::move(key);
    }
    return keys;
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
    return WriteKeys(keys, k_cameraItem, [](QXSerialisation::Serialiser& s, const CameraKey& key) {
        CameraKey copy = key;
        Field(s, copy.primary);
        Field(s, copy.secondary);
    });
}

std::map<int32_t, CameraKey> ReadCameraKeys(const std::string& bytes)
{
    return ReadKeys<CameraKey>(bytes, k_cameraItem, [](QXSerialisation::Serialiser& s, CameraKey& key) {
        Field(s, key.primary);
        Field(s, key.secondary);
    });
}

std::string WriteWorldStateKeys(const std::map<int32_t, WorldStateKey>& keys)
{
    return WriteKeys(keys, k_worldStateItem, [](QXSerialisation::Serialiser& s, const WorldStateKey& key) {
        QXSerialisation::WriteWorldState(s.handle, key.state);
    });
}

std::map<int32_t, WorldStateKey> ReadWorldStateKeys(const std::string& bytes)
{
    return ReadKeys<WorldStateKey>(bytes, k_worldStateItem, [](QXSerialisation::Serialiser& s, WorldStateKey& key) {
        if (!QXSerialisation::ReadWorldState(s.handle, key.state))
            QXSerialisation::Fail("ReadWorldState", 0);
    });
}
} // namespace KeyFrameStore
