// The shared world state's hot paths, each next to a baseline measured in
// the same run:
// - ProcessState over a packet of per-frame items (heads, hands, flags)
//   against a memcpy of the packet's bytes;
// - SetSlot on slot 0 with 1 MB of labels behind it, whose bytes move at
//   every size change, against a bare memmove of those bytes;
// - Clone of a state holding those labels against copying its bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"

namespace
{
using StateSync::WorldState;

template <typename T>
void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// What a session of 32 users sends in a frame, repeated: each user's head
// and hands, then a few room-wide values.
std::string FramePackets(int frames)
{
    std::string packet;
    glm::mat4 m(1.0f);
    for (int frame = 0; frame < frames; ++frame)
    {
        for (uint32_t user = 0; user < 32; ++user)
        {
            m[3] = glm::vec4(static_cast<float>(frame), static_cast<float>(user), 1.5f, 1.0f);
            Put(packet, uint32_t(IStateProcessor::HeadTransform));
            Put(packet, user);
            Put(packet, m);
            Put(packet, uint32_t(IStateProcessor::HandleTransforms));
            Put(packet, user);
            Put(packet, m);
            Put(packet, m);
        }
        Put(packet, uint32_t(IStateProcessor::ShaderVariant));
        Put(packet, int32_t(frame % 4));
        Put(packet, uint32_t(IStateProcessor::MutedUsers));
        Put(packet, uint32_t(frame % 32));
        Put(packet, uint8_t(frame & 1));
    }
    return packet;
}

double MemcpySeconds(size_t bytes)
{
    std::vector<char> from(bytes, 1), to(bytes);
    double seconds = OrvBench::BestSeconds([&] { std::memcpy(to.data(), from.data(), bytes); }, 9);
    if (to[bytes / 2] == 7)
        std::printf(" ");
    return seconds;
}

double MemmoveSeconds(size_t bytes)
{
    std::vector<char> block(bytes + 64, 1);
    bool forward = true;
    double seconds = OrvBench::BestSeconds(
        [&] {
            // Back and forth by a few bytes, as a slot that grows and shrinks.
            if (forward)
                std::memmove(block.data() + 8, block.data(), bytes);
            else
                std::memmove(block.data(), block.data() + 8, bytes);
            forward = !forward;
        },
        9);
    if (block[bytes / 2] == 7)
        std::printf(" ");
    return seconds;
}
} // namespace

int main()
{
    const int frames = 200;
    const std::string packet = FramePackets(frames);
    const size_t items = static_cast<size_t>(frames) * (32 * 2 + 2);
    WorldState state;
    state.Reset();
    const double apply = OrvBench::BestSeconds(
        [&] {
            QX::FileHandle file(new QX::MemoryFileNoCopy(packet.data(), packet.size()), "packet");
            while (file.Tell() < file.GetSize())
                StateProcessorRegister::ProcessState(&state, file, false);
        },
        5);
    const double copy = MemcpySeconds(packet.size());
    std::printf("ProcessState       %8zu items %9zu bytes  %8.2f M items/s  %8.1f MB/s   memcpy %8.1f MB/s (%.0fx)\n",
                items, packet.size(), items / apply / 1e6, packet.size() / apply / 1e6, packet.size() / copy / 1e6,
                apply / copy);

    // About 1 MB of placed labels in slot 28.
    std::vector<LabelManager::PlacedLabelInfo> labels(40000);
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i] = {glm::vec3(static_cast<float>(i)), "label " + std::to_string(i), 1.0f};
    state.SetSlot(WorldState::Labels, labels);
    const size_t tail = state.GetSlotFileSize() - static_cast<size_t>(state.GetSlotOffsets()[1]);
    int round = 0;
    const double set = OrvBench::BestSeconds(
        [&] { state.SetSlot(WorldState::OpenedProject, std::string(++round % 2 ? "brain.orv" : "brain-v2.orv")); },
        21);
    const double move = MemmoveSeconds(tail);
    std::printf("SetSlot(0)         %9zu bytes behind   %9.1f us        memmove %9.1f us (%.1fx)\n", tail, set * 1e6,
                move * 1e6, set / move);

    const size_t cloned = WorldState::k_globalRecordSize + state.GetSlotFileSize();
    const double clone = OrvBench::BestSeconds([&] { WorldState copy = state.Clone(); }, 9);
    const double bytes = MemcpySeconds(cloned);
    std::printf("Clone              %9zu bytes          %9.1f us        memcpy %9.1f us (%.1fx)\n", cloned,
                clone * 1e6, bytes * 1e6, clone / bytes);
    return 0;
}
