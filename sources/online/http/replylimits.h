#pragma once

#include <cstdint>

namespace WebUtils
{
// Bounds on the replies of the JSON calls (UrlRequest::SetMaxBodyBytes), each
// what its reply can hold with room to spare; the connection's own bound is
// meant for downloads.
namespace ReplyLimit
{
// A status, an id, a version, one address or file name.
constexpr uint64_t kAnswer = uint64_t(64) << 10;
// A user's record with its tokens and keys.
constexpr uint64_t kAccount = uint64_t(256) << 10;
// Small lists: classes, rooms, access codes, queued commands.
constexpr uint64_t kList = uint64_t(4) << 20;
// Large lists: a class's published files, a catalogue, a data service's
// collections.
constexpr uint64_t kCatalogue = uint64_t(16) << 20;
// One presigned address.
constexpr uint64_t kPresignedAddress = uint64_t(16) << 10;
} // namespace ReplyLimit
} // namespace WebUtils
