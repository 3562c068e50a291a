// One frame's shared items through the session client while Connected: the
// head, both hands and 30 record setters into update datagrams, against a
// memcpy of the same item bytes into a 1,400-byte buffer, both in this run.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "clientprobe.h"

namespace
{
void Frame(MultiplayerClient& client, int f)
{
    const float t = static_cast<float>(f);
    const glm::mat4 pose(t);
    client.UpdateHeadTransform(pose);
    client.UpdateHandleTransforms(pose, pose);
    client.UpdateProjectTransform(pose);
    client.UpdateAttachedProjectTransform(pose);
    client.UpdateMeshTransform(pose);
    client.UpdateAttachedMeshTransform(pose);
    client.UpdateRayCasterTransform(pose);
    client.UpdateShaderVariant(f);
    client.UpdateAttachedShaderVariant(f);
    client.UpdateShaderRenderID(f);
    client.UpdateAttachedShaderRenderID(f);
    client.UpdateColorMatrix(glm::ivec4(f));
    client.UpdateAttachedColorMatrix(glm::ivec4(f));
    client.UpdateColorPalette(f);
    client.UpdateAttachedColorPalette(f);
    client.UpdateSurfaceGlobalOpacity(t);
    client.UpdateAvatarEmotion(static_cast<uint8_t>(f));
    client.UpdateRoomBrightnessValue(t);
    client.UpdateMeshCutDistance(t);
    client.UpdateTimepointID(static_cast<uint32_t>(f));
    client.UpdateAttachedTimepointID(static_cast<uint32_t>(f));
    client.UpdateIsMoviePlaying(f % 2 == 0);
    client.UpdateFrameHz(30);
    client.UpdateCutMeshes(true);
    client.UpdateShowHideMasks(f);
    client.UpdateRightRadialSelection(1);
    client.UpdateLeftRadialSelection(2);
    client.UpdateCutplaneAngleOffset(t);
    client.UpdateHardwareType(6);
    client.UpdateMenuPanelVisibility(static_cast<uint32_t>(f));
    client.UpdateIsMirrorModeEnabled(false);
    client.UpdateSpinData(false);
}
} // namespace

int main()
{
    const int frames = 20000;
    StateSync::WorldState live;
    live.Reset();
    MultiplayerClient client(&live);
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Connected, 3, false);
    Frame(client, 0);
    size_t itemBytes = 0;
    for (const std::string& d : MultiplayerClientProbe::Datagrams(client))
        itemBytes += d.size() - PacketFormat::k_headSize;

    const double setters = OrvBench::BestSeconds(
        [&] {
            for (int f = 0; f < frames; ++f)
            {
                Frame(client, f);
                MultiplayerClientProbe::DropOutgoing(client);
            }
        },
        5);
    std::vector<char> source(itemBytes, 1), buffer(PacketFormat::k_maxDatagram);
    volatile char sink = 0;
    const double copy = OrvBench::BestSeconds(
        [&] {
            for (int f = 0; f < frames; ++f)
            {
                source[0] = static_cast<char>(f);
                // The same bytes in datagram-sized pieces.
                for (size_t at = 0; at < itemBytes; at += buffer.size() - PacketFormat::k_headSize)
                {
                    const size_t n = std::min(itemBytes - at, buffer.size() - PacketFormat::k_headSize);
                    std::memcpy(buffer.data() + PacketFormat::k_headSize, source.data() + at, n);
                    sink = sink + buffer[PacketFormat::k_headSize];
                }
            }
        },
        5);
    std::printf("setters per frame  32 calls %5zu item bytes  %8.2f us/frame   memcpy %8.3f us/frame (%.0fx)\n",
                itemBytes, setters / frames * 1e6, copy / frames * 1e6, setters / copy);
    return 0;
}
