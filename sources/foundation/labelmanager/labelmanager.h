#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxserialisation/qxserialisation.h"

class BaseProject;
class Core;
class GeometryRenderer;
class GUIElement;
class ITransformation;
namespace QX
{
class FrameBuffer;
class Texture;
} // namespace QX

// The text labels of one project: the vocabulary the user can place
// ("labels::" records) and the placed labels, each a text at a position with
// an optional leader line to a second anchor. Positions in memory and at
// every interface are the project's coordinates; the store holds them in
// voxel units. Each text is rendered into a texture once, from the label
// template, at the first drawing that needs it.
//
// The store, the lists, the selection, the edits and the CSV exchange make
// no GL call and reach nothing outside through Core: what an edit shares,
// records or renders goes through Links, which the Core constructor
// installs. A manager without Links (the project layer's CSV exchange) is
// headless. Main thread only.
class ORV_API LabelManager
{
public:
    // The element of the second store generation and of the shared item
    // "Labels": 3 floats, string, float.
    struct PlacedLabelInfo
    {
        glm::vec3 position{0.0f};
        std::string text;
        float scale = 0.0f;
    };
    // A placed label, the current store record and the element of the
    // shared item "LeaderLabels": int32, 3 floats, string, 4 floats. It has
    // a leader line exactly when secondPosition differs from position.
    struct PlacedLeaderLabelInfo
    {
        int32_t version = 0;
        glm::vec3 position{0.0f};
        std::string text;
        float scale = 0.0f;
        glm::vec3 secondPosition{0.0f};
    };
    struct LabelTextureInfo
    {
        std::shared_ptr<QX::Texture> texture;
        glm::ivec2 size{0};
    };

    // What the edits reach outside the manager.
    class Links
    {
    public:
        virtual ~Links() = default;
        // "demoMode" aside: a session, a learning module played or recorded.
        virtual bool IsClientActive() = 0;
        virtual bool IsLearningModuleRunning() = 0;
        virtual bool IsLearningModuleRecording() = 0;
        // Hands the whole list to the session client, then records a key
        // frame of the world state where key frames are being edited.
        virtual void ShareAndRecord(const std::vector<PlacedLeaderLabelInfo>& labels) = 0;
        // Renders the text's texture into the manager's map.
        virtual void CreateLabelTexture(LabelManager& manager, const std::string& text, bool leader) = 0;
    };

    // Scene manager: the Links reach Core (null: headless).
    explicit LabelManager(Core* core);
    // Headless manager, or one with the given links.
    explicit LabelManager(std::unique_ptr<Links> links = nullptr);
    ~LabelManager();
    LabelManager(const LabelManager&) = delete;
    LabelManager& operator=(const LabelManager&) = delete;

    // Binds a copy of the handle, then LoadLabelsFromDB.
    void InjectDB(ProjectIO::DBAccessor db);
    // Replaces both lists with the store's content, migrating the two older
    // generations of placed records. Without Links no text is known, and
    // the placed records are left as they are. A stored value too short for
    // its record throws std::runtime_error (the lists then partly filled).
    void LoadLabelsFromDB();
    // Replaces both lists (label coordinates) without touching the store.
    void LoadLabels(const std::vector<std::string>& available,
                    const std::vector<PlacedLeaderLabelInfo>& placed = std::vector<PlacedLeaderLabelInfo>());

    std::vector<std::string> GetAvailableLabels() const { return m_availableLabels; }
    size_t GetAvailableLabelsSize() const { return m_availableLabels.size(); }
    std::vector<PlacedLeaderLabelInfo> GetPlacedLabels() const { return m_placedLabels; }
    int32_t GetCurrentLabelIndex() const { return m_currentLabelIndex; }
    void SetCurrentLabelIndex(int32_t index);
    void SwitchToNextLabel();
    void SwitchToPreviousLabel();
    std::string GetCurrentLabelText() const;
    LabelTextureInfo GetCurrentLabel();
    std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
    void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }

    void PlaceLabel(glm::vec3 position, float scale);
    void MoveLabel(PlacedLeaderLabelInfo* label, bool second, const glm::vec3& position);
    void MoveLabelExercise(PlacedLeaderLabelInfo* label, const glm::vec3& position);
    void SaveMovedLabel(const PlacedLeaderLabelInfo& label, glm::vec3 previousPosition);
    void DeleteLabel(PlacedLeaderLabelInfo label);
    void ClearLabels();

    // The placed label with a position or second position nearest to the
    // point (world units) and nearer than 0.04; of equals the earlier. The
    // pointer lives until the list changes.
    PlacedLeaderLabelInfo* GetNearestLabel(const glm::vec3& point, ITransformation* transformation);
    // The placed label with exactly this text, first position and scale
    // (its store key); null when there is none. Lives as GetNearestLabel's.
    PlacedLeaderLabelInfo* FindPlacedLabel(const std::string& text, const glm::vec3& position, float scale);
    bool GetIsNearestSecondAnchor(const PlacedLeaderLabelInfo& label, const glm::vec3& point,
                                  ITransformation* transformation) const;

    // Takes received labels from the world state, then draws every label.
    void Update(BaseProject* project, GeometryRenderer* renderer);
    // The rebuild of the placed list from received items: "Labels" become
    // labels without leader line, then "LeaderLabels" as they are.
    void ApplyReceivedLabels(const std::vector<PlacedLabelInfo>& labels,
                             const std::vector<PlacedLeaderLabelInfo>& leaderLabels);
    // Draws the placed labels (no world-state rebuild, no clamp).
    void DrawLabels(BaseProject* project, GeometryRenderer* renderer);

    // One text per line, each written as a CSV field followed by ",\n", in
    // key order; false when the file was not written whole.
    bool DumpCSV(const boost::filesystem::path& path);
    // Every non-empty field of the file, trimmed, stored once as an
    // available text (in one batch); false when the file cannot be read or
    // the texts not stored. The in-memory list is unchanged.
    bool IngestCSV(const boost::filesystem::path& path);

    // Texture rendering (scene side): renders the text, enters it into the
    // map of its kind.
    void CreateLabelTexture(const std::string& text, bool leader);
    // Enters a rendered texture (leader: the variant without circles).
    void SetLabelTexture(const std::string& text, bool leader, const LabelTextureInfo& info);
    const std::map<std::string, LabelTextureInfo>& GetLabelTextures() const { return m_labelTextures; }
    const std::map<std::string, LabelTextureInfo>& GetLeaderLabelTextures() const { return m_leaderLabelTextures; }

    // The key suffix of a placed record: text, then X_Y_Z and "_scale:" S,
    // each "%f".
    static std::string PlacedKeySuffix(const std::string& text, const glm::vec3& storePosition, float scale);
    static bool HasLeader(const PlacedLeaderLabelInfo& label) { return label.secondPosition != label.position; }

private:
    bool AreStoreWritesSuppressed();
    bool IsExerciseMode();
    void ShareAndRecord();
    void MarkMenus() { m_areMenusDirty = {true, true}; }
    glm::vec3 VoxelSize() const;
    void PutPlaced(const PlacedLeaderLabelInfo& storeRecord);
    void DeletePlaced(const std::string& text, const glm::vec3& storePosition, float scale);
    // A label's first anchor moves from where it is to position.
    void NoteMove(const PlacedLeaderLabelInfo& label, const glm::vec3& position);
    // Where the store's record of the label has its first anchor (label
    // coordinates); its move is forgotten.
    glm::vec3 TakeStoredPosition(const PlacedLeaderLabelInfo& label);
    // A full key of the store's experiment.
    void DeleteKey(const std::string& key);
    void RenderText(const std::string& text, bool leader);

    ProjectIO::DBAccessor m_db;
    Core* m_core = nullptr;
    std::vector<PlacedLeaderLabelInfo> m_placedLabels;
    // Labels whose first anchor moved since their record was stored: the
    // store keys a record by that anchor, which only the record still has.
    struct UnsavedMove
    {
        std::string text;
        float scale = 0.0f;
        glm::vec3 position{0.0f};
        glm::vec3 stored{0.0f};
    };
    std::vector<UnsavedMove> m_unsavedMoves;
    std::vector<std::string> m_availableLabels;
    std::map<std::string, LabelTextureInfo> m_labelTextures;
    std::map<std::string, LabelTextureInfo> m_leaderLabelTextures;
    std::pair<bool, bool> m_areMenusDirty{true, true};
    int32_t m_currentLabelIndex = 0;
    // Made at the first texture rendering: a headless manager needs no GL.
    std::shared_ptr<GUIElement> m_labelTemplate;
    std::shared_ptr<QX::FrameBuffer> m_frameBuffer;
    std::unique_ptr<Links> m_links;
};

inline void Serialise(QXSerialisation::Serialiser& s, LabelManager::PlacedLeaderLabelInfo& r)
{
    s.Field(r.version);
    s.Field(r.position);
    s.Field(r.text);
    s.Field(r.scale);
    s.Field(r.secondPosition);
}

inline void Serialise(QXSerialisation::Serialiser& s, LabelManager::PlacedLabelInfo& r)
{
    s.Field(r.position);
    s.Field(r.text);
    s.Field(r.scale);
}

namespace Labels
{
// Records as the store and the shared items lay them out. Decode throws
// std::runtime_error when the bytes are too few.
ORV_API std::string EncodeLeaderLabel(const LabelManager::PlacedLeaderLabelInfo& label);
ORV_API LabelManager::PlacedLeaderLabelInfo DecodeLeaderLabel(const std::string& bytes);
ORV_API LabelManager::PlacedLabelInfo DecodeLabel(const std::string& bytes);
// Generation 1: 3 floats, string.
ORV_API LabelManager::PlacedLabelInfo DecodeFirstGenerationLabel(const std::string& bytes);

// A received list: int32 count, then the records. False, with the list
// empty, when the count is negative, promises more records than the bytes
// can hold, or a record is cut short; an item whose position, scale or
// second position is not finite is dropped with a log line.
ORV_API bool DecodeLabelList(const std::string& bytes, std::vector<LabelManager::PlacedLabelInfo>& out);
ORV_API bool DecodeLeaderLabelList(const std::string& bytes, std::vector<LabelManager::PlacedLeaderLabelInfo>& out);
ORV_API std::string EncodeLabelList(const std::vector<LabelManager::PlacedLabelInfo>& labels);
ORV_API std::string EncodeLeaderLabelList(const std::vector<LabelManager::PlacedLeaderLabelInfo>& labels);

// The text without the white space (as the C locale classifies it) at
// either end.
ORV_API std::string Trim(const std::string& text);

// CSV: fields split at commas, lines at every CR and every LF; a field
// that begins with a quote is quoted (RFC 4180: "" for a quote inside, and
// commas and line breaks kept). A quoted field left open runs to the end.
ORV_API std::vector<std::string> ParseCSVFields(const std::string& text);
// The text as one field: quoted when it holds a comma, a quote, a CR or an
// LF, or begins or ends with white space that a reader would trim.
ORV_API std::string CSVField(const std::string& text);
} // namespace Labels
