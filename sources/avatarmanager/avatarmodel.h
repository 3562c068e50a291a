#pragma once

// What the avatar manager decides without OpenGL: cache names, the avatar
// service's addresses, reading a model file and checking it, and the faces
// (expressions, blinking, the mouth).

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

namespace tinygltf
{
class Model;
}

namespace Avatar
{
// The shared UserEmotions item and the setting "avatarEmotion"; any other
// value reads as Neutral.
enum Emotion : int
{
    Neutral = 0,
    Happy = 1,
    Sad = 2,
    Angry = 3,
    Party = 4,
    EyesClosed = 5,
};

// The setting with the avatar service's base address; empty (the default):
// nothing is fetched.
constexpr const char* kServiceAddressVariable = "avatarServiceAddress";
// Appended to an avatar address: the service returns the head with the seven
// targets in this order and no hands.
constexpr const char* kModelQuery = "?useHands=false&morphTargets=mouthOpen,mouthSmile,eyesClosed,mouthShrugLower,"
                                    "browInnerUp,browOuterUpLeft,browOuterUpRight";
// Neither a download nor a cached file may be larger.
constexpr uint64_t kMaxModelBytes = uint64_t(64) << 20;

// stem + version + "." + the first 16 hex digits of the whole address's
// SHA-256 + ".glb": the stem is what follows the address's last '/' or '\'
// up to and including its last '.' (all of it without a '.').
ORV_API std::string CacheFileName(const std::string& address, int version);

// Why the address may not be fetched from the avatar service at base (the
// setting's value); empty when it may. The base must be an https address, or
// http to this machine, without user, query or fragment; the address must
// be one too, lie below the base (base, then '/', then more) and hold no
// backslash and no "." or ".." segment.
ORV_API std::string CheckServiceAddress(const std::string& address, const std::string& base);

// The model in a binary glTF file's bytes. Only the file's own buffers and
// data: URIs are read: a buffer or image in another file fails the load, as
// does a file larger than kMaxModelBytes or images that decode to more than
// 256 MB (any side over 8192). Images keep their channels. err and warn get
// the loader's messages.
ORV_API bool ParseModel(const std::string& bytes, tinygltf::Model& model, std::string& err, std::string& warn);

// "2.0" when the first mesh's first primitive has exactly seven morph
// targets, else "1.8"; empty for a model without meshes or primitives (its
// asset's own minVersion then stands).
ORV_API std::string FormatVersion(const tinygltf::Model& model);

// Why the model cannot be uploaded and drawn; empty when it can. Every
// buffer view lies in its buffer; sparse accessors name views and indices
// below their count and (without a view) hold three floats each; the default
// scene's nodes form a tree of bounded depth with well-formed transforms;
// each drawn mesh's first primitive has indices of an unsigned type below
// the count of every vertex attribute it points at, a known mode, material
// and textures that exist, and attributes inside their views; the head's
// targets all have positions, as many as the expression table needs; every
// texture names a decoded image.
ORV_API std::string CheckModel(const tinygltf::Model& model);

// The bytes the GL buffer of a sparse accessor holds, for a model that
// CheckModel takes: the accessor's view with the sparse elements written
// over it, or (without a view) count three-float elements, zero but for the
// sparse ones.
ORV_API std::vector<unsigned char> ExpandSparse(const tinygltf::Model& model, int accessor);
// Components of the glTF types a vertex attribute may have; 0 for others.
ORV_API int VertexComponents(int type);

// The four channels of the head: the morph target of each and its weight.
// Weight 0 is the factor on the mouth value.
struct Expression
{
    glm::ivec4 targets;
    glm::vec4 weights;
    bool blinks;
};
// The expression of an emotion (any value not listed is Neutral), with the
// target numbers of a "2.0" model or of an older one.
ORV_API Expression GetExpression(int emotion, bool version20);
// The eye weight at a blink timer of t seconds: 1 - min(|1 - 5t|, 1).
ORV_API float BlinkWeight(float t);
// The mouth value of a voice level: twice the level, within 0 to 1.
ORV_API float MouthValue(float mouthOpen);
// A fresh blink timer: 5 to 15 seconds.
ORV_API float NewBlinkTimer();

// The highest head target the table reaches for the format.
constexpr int kHighestTarget20 = 6;
constexpr int kHighestTarget18 = 42;
} // namespace Avatar
