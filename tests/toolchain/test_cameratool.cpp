// The camera tool in a running engine with the scripted headset (Xvfb) on a
// converted project: the viewfinder against numpy's projection of the
// published perspective, the flash frames, the save prompt, the saved PNG and
// card read back by PIL and numpy, the room's TV and the session's image,
// a window in the background, both hands with cameras, the menu's settings
// read back from config.xml, and the uploads of a signed-in user.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <boost/filesystem.hpp>
#include <regex>
#include <string>
#include <vector>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/roommanager.h"
#include "projects/itransformation.h"
#include "online/login/userauthenticator.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/camera/cameratoollogic.h"
#include "toolchain/components/camera/cameratoolmenuhandler.h"
#include "virtualdisplay/confirmationprompt.h"
#include "vrselector/vrselector.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_TRIGGER;

constexpr float kFrame = 1.0f / 30.0f;

TEST(CameraToolSteps, PhotoSizesAndUploadKeysFollowTheirTables)
{
    struct Size
    {
        int width;
        glm::ivec2 wanted;
    };
    for (const Size& s : {Size{1920, {1920, 1080}}, Size{1000, {1000, 562}}, Size{15, {15, 8}}, Size{0, {0, 0}}})
        EXPECT_EQ(CameraToolLogic::PhotoSize(s.width), s.wanted) << s.width;

    struct Keys
    {
        const char* path;
        bool toUser, toClass;
        const char* classCode;
        const char* admin;
        const char* account;
        std::vector<std::string> wanted;
    };
    const char* const plain = "2024-03-07_09-05-03.png";
    const char* const brain = "Brain/2024-03-07_09-05-03.png";
    const std::vector<Keys> cases = {
        {plain, true, false, "K12", "", "u1", {"u1/2024-03-07_09-05-03.png"}},
        {brain, true, false, "K12", "", "u1", {"u1/Brain_2024-03-07_09-05-03.png"}},
        {brain, true, false, "", "admin-7", "u1", {"admin-7/u1/Brain_2024-03-07_09-05-03.png"}},
        // The class's copy is queued first.
        {brain, true, true, "K12", "admin-7", "u1",
         {"K12/u1/Brain_2024-03-07_09-05-03.png", "admin-7/u1/Brain_2024-03-07_09-05-03.png"}},
        {"Brain\\2024-03-07_09-05-03.png", false, true, "K12", "", "u1", {"K12/u1/Brain_2024-03-07_09-05-03.png"}},
        // Without a class code or an account nothing has a place to go.
        {brain, false, true, "", "", "u1", {}},
        {brain, true, true, "K12", "", "", {}},
        {brain, false, false, "K12", "", "u1", {}},
    };
    for (const Keys& k : cases)
        EXPECT_EQ(CameraToolLogic::UploadKeys(k.path, k.toUser, k.toClass, k.classCode, k.admin, k.account), k.wanted)
            << k.path << " user " << k.toUser << " class " << k.toClass << " admin " << k.admin;
}

// Raw rows of a raster, padded stride and all, for numpy.
void DumpRaster(const Raster& raster, const std::string& path)
{
    OrvTest::WriteFile(path, std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize()));
}

// A 2-D texture's level 0 as tightly packed RGB rows, as GL reads it back.
void DumpTexture(const QX::Texture& texture, const std::string& path, glm::ivec2& size)
{
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.x);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.y);
    std::string bytes(static_cast<size_t>(size.x) * size.y * 3, '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, &bytes[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    OrvTest::WriteFile(path, bytes);
}

// numpy's view of a dumped raster: rows bottom-up as rendered, padded.
const char* const kReadRaster = R"(
import sys
import numpy as np
from PIL import Image
def raster(path, w, h):
    stride = (w * 3 + 3) // 4 * 4
    return np.fromfile(path, dtype=np.uint8).reshape(h, stride)[:, :w * 3].reshape(h, w, 3)
)";

class CameraSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(OpenSampleProject("cameratool", m_orv));
        m_name = m_core->GetCurrentProject()->GetProjectName();
        for (const char* name : {"cameraToolSkipConfirmation", "highResCameraCapture", "cameraToolAnaglyph"})
        {
            m_saved.push_back(ConfigManager::GetBoolVariable(name));
            ConfigManager::SetBoolVariableInMemory(name, false);
        }
        m_width = ConfigManager::GetIntVariable("cameraHorizontalRes");
        ConfigManager::SetIntVariableInMemory("cameraHorizontalRes", 480);
        m_menus->SetTool(true, "CameraTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "CameraTool");
        ASSERT_NE(Logic(), nullptr);
        boost::filesystem::remove_all(PicturesRoot() + "/" + m_name);
    }
    void TearDown() override
    {
        const char* names[] = {"cameraToolSkipConfirmation", "highResCameraCapture", "cameraToolAnaglyph"};
        for (size_t i = 0; i < m_saved.size(); ++i)
            ConfigManager::SetBoolVariableInMemory(names[i], m_saved[i]);
        if (m_width != 0)
            ConfigManager::SetIntVariableInMemory("cameraHorizontalRes", m_width);
        boost::system::error_code error;
        boost::filesystem::remove_all(PicturesRoot() + "/" + m_name, error);
        HandTest::HandSession::TearDown();
    }
    CameraToolLogic* Logic(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<CameraToolLogic>();
    }
    ConfirmationPrompt* Prompt() const { return m_core->GetConfirmationPrompt(); }
    static std::string PicturesRoot()
    {
        return QX::FileSystem::GetLocationRoot(QX::Location::UserPictures).string();
    }
    void Trigger(int hand, bool down)
    {
        Touch(hand, BUTTON_TRIGGER, down);
        Press(hand, BUTTON_TRIGGER, down);
        Step(kFrame);
    }
    // Aims and releases; true once the photo is fetched (a few frames).
    bool Shoot(int hand = HAND_RIGHT)
    {
        Trigger(hand, true);
        Trigger(hand, false);
        CameraToolLogic* logic = Logic(hand == HAND_RIGHT);
        for (int frame = 0; frame < 6 && !logic->HasPhoto(); ++frame)
            Step(kFrame);
        return logic->HasPhoto();
    }
    // The vertices one direct update of the logic adds.
    std::vector<GeometryRenderer::Vertex> Drawn(CameraToolLogic* logic, float seconds)
    {
        GeometryRenderer* geometry = m_core->GetGeometryRenderer();
        const size_t before = geometry->GetVertices().size();
        logic->Update(seconds);
        return std::vector<GeometryRenderer::Vertex>(geometry->GetVertices().begin() + before,
                                                     geometry->GetVertices().end());
    }
    static int WhiteCount(const std::vector<GeometryRenderer::Vertex>& vertices)
    {
        int n = 0;
        for (const GeometryRenderer::Vertex& v : vertices)
            n += v.color == glm::u8vec4(255, 255, 255, 255) ? 1 : 0;
        return n;
    }
    // Frames (with the task pool's work) until the shown prompt's title
    // starts with the text; the last title seen.
    std::string WaitForTitle(const std::string& start, int frames = 40)
    {
        std::string title;
        for (int i = 0; i < frames; ++i)
        {
            TaskManager::GetInstance()->Wait();
            Step(kFrame);
            title = PromptTitle();
            if (title.rfind(start, 0) == 0)
                break;
        }
        return title;
    }
    // Frames until a picture that was not there before is saved and "Saved
    // to" names the folder; that picture.
    std::string WaitForSaved(const std::vector<std::string>& before)
    {
        std::string saved;
        for (int i = 0; i < 40 && saved.empty(); ++i)
        {
            EXPECT_EQ(WaitForTitle("Saved to "), "Saved to " + PicturesRoot());
            saved = NewPicture(before);
        }
        return saved;
    }
    // The PNG files under the pictures folder, relative to it.
    static std::vector<std::string> Pictures()
    {
        std::vector<std::string> found;
        const boost::filesystem::path root = PicturesRoot();
        if (!boost::filesystem::exists(root))
            return found;
        for (boost::filesystem::recursive_directory_iterator it(root), end; it != end; ++it)
            if (it->path().extension() == ".png")
                found.push_back(boost::filesystem::relative(it->path(), root).generic_string());
        return found;
    }
    // The one picture that was not there before.
    static std::string NewPicture(const std::vector<std::string>& before)
    {
        std::string found;
        for (const std::string& picture : Pictures())
            if (std::find(before.begin(), before.end(), picture) == before.end())
            {
                EXPECT_TRUE(found.empty()) << "two new pictures: " << found << ", " << picture;
                found = picture;
            }
        return found;
    }
    // The saved picture equals the photo (upright) for PIL and numpy.
    void ExpectPictureIsPhoto(const std::string& relative, const Raster& photo)
    {
        const std::string raw = OrvTest::MakeScratchDir("cameraphoto") + "/photo.raw";
        DumpRaster(photo, raw);
        const glm::ivec3 size = photo.GetSize();
        const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(kReadRaster) + R"(
w, h = int(sys.argv[3]), int(sys.argv[4])
picture = Image.open(sys.argv[1])
assert picture.size == (w, h), picture.size
shot = raster(sys.argv[2], w, h)[::-1]
assert (np.asarray(picture.convert('RGB')) == shot).all(), 'pixels differ'
# A view, not a blank frame.
assert shot.reshape(-1, 3).std(axis=0).max() > 2.0, 'a flat picture'
print('ok')
)",
                                                            {PicturesRoot() + "/" + relative, raw,
                                                             std::to_string(size.x), std::to_string(size.y)});
        EXPECT_EQ(r.output, "ok\n") << r.output;
    }

    std::string m_orv;
    std::string m_name;
    std::vector<bool> m_saved;
    int m_width = 0;
};

TEST_F(CameraSession, ReleaseFlashesAsksAndSavesThePhotoAndItsCard)
{
    ConfigManager::SetIntVariableInMemory("cameraHorizontalRes", 1920);
    CameraToolLogic* logic = Logic();
    Trigger(HAND_RIGHT, true);
    ASSERT_TRUE(logic->IsAiming());

    // The viewfinder: the near rectangle and the four side edges, where
    // numpy puts the published perspective's inverse at the head.
    const glm::vec3 head = m_world->GetHeadInWorld();
    const glm::mat4 turn = m_world->GetRotatedDeviceMatrix();
    const std::vector<GeometryRenderer::Vertex> frustum = Drawn(logic, 0.0f);
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    std::vector<float> drawn;
    for (const GeometryRenderer::Vertex& v : frustum)
    {
        EXPECT_EQ(glm::ivec4(v.color), glm::ivec4(accent * 255.0f));
        EXPECT_FLOAT_EQ(v.size, 0.001f);
        drawn.insert(drawn.end(), {v.position.x, v.position.y, v.position.z});
    }
    ASSERT_EQ(frustum.size(), 13u);
    std::vector<float> head3 = {head.x, head.y, head.z};
    const std::vector<float> predicted = HandTest::PythonNumbers(R"(
import sys
import numpy as np
head = np.array([float(v) for v in sys.argv[1].split(',')])
turn = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(4, 4).T
p = np.zeros((4, 4))
p[0, 0], p[1, 1], p[2, 2], p[3, 2], p[2, 3] = 1.0825317, 1.7320508, -1.0014009, -1.0, -0.14009807
inverse = np.linalg.inv(p)
place = np.eye(4)
place[:3, 3] = head
m = place @ turn
corners = []
for k in range(8):
    c = np.array([1.0 if k & 1 else -1.0, 1.0 if k & 2 else -1.0, 1.0 if k & 4 else -1.0, 1.0])
    v = inverse @ c
    corners.append((m @ np.append(v[:3] / v[3], 1.0))[:3])
for k in [0, 1, 3, 2, 0, 0, 4, 1, 5, 3, 7, 2, 6]:
    print(*corners[k])
)",
                                                                 {HandTest::Floats(head3),
                                                                  HandTest::Floats(HandTest::Mat(turn))});
    ASSERT_EQ(predicted.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_NEAR(drawn[i], predicted[i], 2e-3f * std::max(1.0f, std::fabs(predicted[i]))) << i;

    // The release: the capture, the fetch, then four flash frames, each a
    // textured plane of three white vertices, and the question.
    Trigger(HAND_RIGHT, false);
    EXPECT_FALSE(logic->IsAiming());
    for (int frame = 0; frame < 6 && !logic->HasPhoto(); ++frame)
        Step(kFrame);
    ASSERT_TRUE(logic->HasPhoto());
    EXPECT_EQ(glm::ivec2(logic->GetPhoto().GetSize()), glm::ivec2(1920, 1080));
    for (int frame = 1; frame <= 6; ++frame)
        EXPECT_EQ(WhiteCount(Drawn(logic, kFrame)), frame <= 4 ? 3 : 0) << "frame " << frame;
    EXPECT_TRUE(CameraToolLogic::IsPhotoPending());
    EXPECT_EQ(Prompt()->GetOptionText(1), "Show on TV");
    EXPECT_EQ(Prompt()->GetOptionText(2), "Cancel");
    EXPECT_EQ(Prompt()->GetOptionText(3), "Save");
    ASSERT_NE(logic->GetPhotoTexture(), nullptr);
    EXPECT_EQ(Prompt()->GetIcon(), logic->GetPhotoTexture());
    Step(kFrame);
    EXPECT_EQ(PromptTitle(), "Save the photo?");

    // The prompt's picture is the photo as GL holds it.
    const std::string scratch = OrvTest::MakeScratchDir("camerasave");
    glm::ivec2 textureSize(0);
    DumpTexture(*logic->GetPhotoTexture(), scratch + "/texture.raw", textureSize);
    DumpRaster(logic->GetPhoto(), scratch + "/photo.raw");
    EXPECT_EQ(textureSize, glm::ivec2(1920, 1080));
    const OrvTest::ProcessResult same = OrvTest::RunPython(std::string(kReadRaster) + R"(
texture = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(1080, 1920, 3)
print((texture == raster(sys.argv[2], 1920, 1080)).all())
)",
                                                           {scratch + "/texture.raw", scratch + "/photo.raw"});
    EXPECT_EQ(same.output, "True\n") << same.output;

    // "Save": the file, then the message naming the folder.
    const std::vector<std::string> before = Pictures();
    const Raster photo = logic->GetPhoto();
    Answer("promptOption3");
    EXPECT_FALSE(CameraToolLogic::IsPhotoPending());
    const std::string saved = WaitForSaved(before);
    EXPECT_TRUE(std::regex_match(saved, std::regex("^" + m_name + R"(/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.png$)")))
        << saved;
    ASSERT_NO_FATAL_FAILURE(ExpectPictureIsPhoto(saved, photo));

    // The card of the project holds the same picture.
    const ProjectCards cards = m_core->GetCardManager()->GetProjectCards(m_name);
    ASSERT_EQ(cards.size(), 1u);
    OrvTest::WriteFile(scratch + "/card.b64", cards.begin()->second.m_imageDataFull);
    const OrvTest::ProcessResult card = OrvTest::RunPython(R"(
import base64, io, sys
import numpy as np
from PIL import Image
full = Image.open(io.BytesIO(base64.b64decode(open(sys.argv[1]).read())))
print(full.size, (np.asarray(full.convert('RGB')) == np.asarray(Image.open(sys.argv[2]).convert('RGB'))).all())
)",
                                                           {scratch + "/card.b64", PicturesRoot() + "/" + saved});
    EXPECT_EQ(card.output, "(1920, 1080) True\n") << card.output;

    // The tool rests: nothing is asked again.
    Steps(3, kFrame);
    EXPECT_FALSE(logic->HasPhoto());
    EXPECT_FALSE(Prompt()->IsVisible());
}

// The photo is the view aimed at: the volume, placed before the viewer
// beyond the head's clipping radius, changes the photo where numpy projects
// its box through a 60 degree camera at the head, and nowhere else (against a
// photo with the volume behind the viewer; the room, whose TV reports on the
// volume, is hidden).
TEST_F(CameraSession, ThePhotoIsTheViewAimedAt)
{
    m_core->GetRoom()->SetRoomVisibleState(false);
    ConfigManager::SetIntVariableInMemory("cameraHorizontalRes", 480);
    ITransformation* transformation = m_core->GetCurrentProject()->GetTransformation();
    transformation->SetScale(0.02f);
    const ITransformation::Box box = transformation->GetBoundingBox();
    const glm::vec3 head = m_world->GetHeadInWorld();
    const glm::mat4 turn = m_world->GetRotatedDeviceMatrix();
    const glm::vec3 forward = -glm::vec3(turn[2]);
    const auto place = [&](const glm::vec3& wanted) {
        const glm::vec3 centre(transformation->GetCorrectedTransform() *
                               glm::vec4(0.5f * (box.first + box.second), 1.0f));
        transformation->SetPosition(transformation->GetPosition() + wanted - centre);
        Steps(3, kFrame);
    };
    const std::string scratch = OrvTest::MakeScratchDir("cameraview");
    // Ahead, right of and above the centre of the view; then behind.
    place(head + 1.8f * forward + 0.25f * glm::vec3(turn[0]) + 0.12f * glm::vec3(turn[1]));
    const glm::mat4 model = transformation->GetCorrectedTransform();
    ASSERT_TRUE(Shoot());
    ASSERT_EQ(glm::ivec2(Logic()->GetPhoto().GetSize()), glm::ivec2(480, 270));
    DumpRaster(Logic()->GetPhoto(), scratch + "/ahead.raw");
    Answer("promptOption1");
    place(head - 5.0f * forward);
    ASSERT_TRUE(Shoot());
    DumpRaster(Logic()->GetPhoto(), scratch + "/behind.raw");
    std::vector<float> head3 = {head.x, head.y, head.z};
    std::vector<float> boxes = {box.first.x, box.first.y, box.first.z, box.second.x, box.second.y, box.second.z};
    const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(kReadRaster) + R"(
floats = lambda text: np.array([float(v) for v in text.split(',')])
head, turn = floats(sys.argv[3]), floats(sys.argv[4]).reshape(4, 4).T
model, box = floats(sys.argv[5]).reshape(4, 4).T, floats(sys.argv[6]).reshape(2, 3)
w, h = 480, 270
f = 1.0 / np.tan(np.radians(30.0))
place = np.eye(4)
place[:3, 3] = head
view = np.linalg.inv(place @ turn)
xs, ys = [], []
for k in range(8):
    corner = np.array([box[(k >> axis) & 1][axis] for axis in range(3)] + [1.0])
    eye = view @ model @ corner
    assert eye[2] < 0, 'behind the camera'
    xs.append((f / (w / h) * eye[0] / -eye[2] + 1) * w / 2)
    ys.append((f * eye[1] / -eye[2] + 1) * h / 2)
x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
assert 0 < x0 < x1 < w and 0 < y0 < y1 < h, (x0, x1, y0, y1)
# Rows bottom-up, as rendered: y counts from the bottom.
ahead = raster(sys.argv[1], w, h).astype(int)
behind = raster(sys.argv[2], w, h).astype(int)
changed = np.abs(ahead - behind).max(axis=2) > 10
yy, xx = np.mgrid[0:h, 0:w] + 0.5
cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
inner = (abs(xx - cx) < 0.3 * hw) & (abs(yy - cy) < 0.3 * hh)
box_area = (abs(xx - cx) <= hw + 3) & (abs(yy - cy) <= hh + 3)
# The scale bar's label (bottom left) follows the volume's size in view.
box_area |= (xx < 110) & (yy < 40)
print('inner %.2f outside %d of %d' % (changed[inner].mean(), changed[~box_area].sum(), changed.sum()))
assert changed[inner].mean() > 0.5 and changed[~box_area].sum() <= 0.02 * changed.sum()
print('ok')
)",
                                                        {scratch + "/ahead.raw", scratch + "/behind.raw",
                                                         HandTest::Floats(head3), HandTest::Floats(HandTest::Mat(turn)),
                                                         HandTest::Floats(HandTest::Mat(model)),
                                                         HandTest::Floats(boxes)});
    EXPECT_EQ(OrvTest::Words(r.output).back(), "ok") << r.output;
}

// With the skip setting the photo is saved in the fifth frame after the
// fetch, with a project (into its folder, with a card) and without (at the
// top of the pictures folder). The pool has one worker: the save and its
// report leave it free for later work.
TEST_F(CameraSession, SkippingTheQuestionSavesInTheFifthFrame)
{
    ConfigManager::SetIntVariableInMemory("cameraHorizontalRes", 1000);
    ConfigManager::SetBoolVariableInMemory("cameraToolSkipConfirmation", true);
    TaskManager* tasks = TaskManager::GetInstance();
    tasks->SetThreadCount(1);
    struct Case
    {
        bool project;
        std::regex path;
    };
    const Case cases[] = {
        {true, std::regex("^" + m_name + R"(/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.png$)")},
        {false, std::regex(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.png$)")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.project ? "with a project" : "without a project");
        if (!c.project)
        {
            m_core->CloseProjects();
            Steps(2, kFrame);
        }
        CameraToolLogic* logic = Logic();
        ASSERT_TRUE(Shoot());
        EXPECT_EQ(glm::ivec2(logic->GetPhoto().GetSize()), glm::ivec2(1000, 562));
        const Raster photo = logic->GetPhoto();
        const std::vector<std::string> before = Pictures();
        for (int frame = 1; frame <= 4; ++frame)
        {
            EXPECT_EQ(WhiteCount(Drawn(logic, kFrame)), 3) << frame;
            EXPECT_TRUE(CameraToolLogic::IsPhotoPending()) << frame;
        }
        EXPECT_EQ(WhiteCount(Drawn(logic, kFrame)), 0);
        EXPECT_FALSE(CameraToolLogic::IsPhotoPending());
        EXPECT_FALSE(logic->HasPhoto());
        std::atomic<bool> later{false};
        tasks->AddTask(new TaskManager::Task([&later](std::function<void()>&) { later = true; }));
        const std::string saved = WaitForSaved(before);
        EXPECT_TRUE(later.load());
        EXPECT_TRUE(std::regex_match(saved, c.path)) << saved;
        ASSERT_NO_FATAL_FAILURE(ExpectPictureIsPhoto(saved, photo));
        boost::system::error_code error;
        boost::filesystem::remove(PicturesRoot() + "/" + saved, error);
    }
    tasks->SetThreadCount(TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
    EXPECT_EQ(m_core->GetCardManager()->GetProjectCards(m_name).size(), 1u);
}

// "Show on TV" puts the photo on the room's television and into the
// session's image "TVImage.png", as often as it is chosen; the question comes
// back each time; "Cancel" then keeps nothing.
TEST_F(CameraSession, ShowOnTvAsOftenAsChosenThenCancel)
{
    ConfigManager::SetIntVariableInMemory("cameraHorizontalRes", 320);
    CameraToolLogic* logic = Logic();
    ASSERT_TRUE(Shoot());
    Steps(2, kFrame);
    ASSERT_EQ(PromptTitle(), "Save the photo?");
    const std::string scratch = OrvTest::MakeScratchDir("cameratv");
    DumpRaster(logic->GetPhoto(), scratch + "/photo.raw");
    const std::vector<std::string> before = Pictures();
    RoomManager* room = m_core->GetRoom();
    for (int time = 1; time <= 2; ++time)
    {
        SCOPED_TRACE(time);
        m_core->GetWorldState()->SetSupplementalImage("", QX::FileHandle(new QX::MemoryFileAppenable(), ""));
        room->SetDisplayState(0);
        Answer("promptOption2");
        EXPECT_EQ(room->GetDisplayState(), 1);
        glm::ivec2 size(0);
        ASSERT_NE(room->GetDisplayTexture(), nullptr);
        DumpTexture(*room->GetDisplayTexture(), scratch + "/tv.raw", size);
        const StateSync::WorldState* world = m_core->GetWorldState();
        EXPECT_EQ(world->GetSupplementalImageName(), "TVImage.png");
        QX::FileHandle image = world->GetSupplementalImage();
        std::string png(image.GetSize(), '\0');
        image.Seek(0);
        ASSERT_TRUE(image.Read(&png[0], png.size()));
        OrvTest::WriteFile(scratch + "/tv.png", png);
        const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(kReadRaster) + R"(
shot = raster(sys.argv[1], 320, 180)
tv = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(int(sys.argv[4]), int(sys.argv[3]), 3)
shared = Image.open(sys.argv[5])
print(tv.shape == shot.shape and (tv == shot).all(), shared.size,
      (np.asarray(shared.convert('RGB')) == shot[::-1]).all())
)",
                                                            {scratch + "/photo.raw", scratch + "/tv.raw",
                                                             std::to_string(size.x), std::to_string(size.y),
                                                             scratch + "/tv.png"});
        EXPECT_EQ(r.output, "True (320, 180) True\n") << r.output;
        EXPECT_TRUE(CameraToolLogic::IsPhotoPending());
        EXPECT_EQ(WaitForTitle("Save the photo?", 5), "Save the photo?");
    }
    Answer("promptOption1");
    Steps(3, kFrame);
    EXPECT_FALSE(CameraToolLogic::IsPhotoPending());
    EXPECT_FALSE(logic->HasPhoto());
    EXPECT_NE(PromptTitle(), "Save the photo?");
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(Pictures(), before);
    EXPECT_TRUE(m_core->GetCardManager()->GetProjectCards(m_name).empty());
}

// With the window in the background nothing is drawn: the shot offers no
// photo (neither an old nor an empty one); back in front the next shot works.
TEST_F(CameraSession, AWindowInTheBackgroundOffersNoPhoto)
{
    CameraToolLogic* logic = Logic();
    // A photo first, so the capture service holds an old picture.
    ASSERT_TRUE(Shoot());
    Steps(2, kFrame);
    Answer("promptOption1");
    ASSERT_FALSE(CameraToolLogic::IsPhotoPending());
    m_driver->BringBackground();
    Step(kFrame);
    ASSERT_TRUE(m_driver->IsRunningBringBackground());
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(Shoot());
        Steps(6, kFrame);
        EXPECT_NE(log.Text().find("No photo was taken: the view was not drawn."), std::string::npos) << log.Text();
    }
    EXPECT_FALSE(logic->HasPhoto());
    EXPECT_FALSE(CameraToolLogic::IsPhotoPending());
    EXPECT_FALSE(Prompt()->IsVisible());
    m_driver->BringForeground();
    Steps(2, kFrame);
    EXPECT_TRUE(Shoot());
}

// Both hands hold cameras: while one hand's photo waits, the other hand's
// press resets the question and aims, but its release takes no photo and the
// question comes back. A press of the first hand cancels its photo and aims.
TEST_F(CameraSession, TheOtherHandWaitsAndAPressCancels)
{
    m_menus->SetTool(false, "CameraTool");
    Steps(2, kFrame);
    CameraToolLogic* right = Logic(true);
    CameraToolLogic* left = Logic(false);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(left, right);
    ASSERT_TRUE(Shoot(HAND_RIGHT));
    Steps(2, kFrame);
    ASSERT_EQ(PromptTitle(), "Save the photo?");
    Trigger(HAND_LEFT, true);
    EXPECT_TRUE(left->IsAiming());
    Step(kFrame);
    EXPECT_TRUE(CameraToolLogic::IsPhotoPending());
    // The release takes nothing, and nothing later either.
    Trigger(HAND_LEFT, false);
    Steps(4, kFrame);
    EXPECT_FALSE(left->IsAiming());
    EXPECT_FALSE(left->HasPhoto());
    EXPECT_TRUE(right->HasPhoto());
    EXPECT_EQ(PromptTitle(), "Save the photo?");

    Trigger(HAND_RIGHT, true);
    EXPECT_FALSE(right->HasPhoto());
    EXPECT_TRUE(right->IsAiming());
    EXPECT_FALSE(CameraToolLogic::IsPhotoPending());
}

// The menu's check boxes set the settings (saved to config.xml) and mark
// the other hand's camera menu, which shows them at its next update.
TEST_F(CameraSession, TheMenuSetsTheSettingsAndTheOtherHandsMenuFollows)
{
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "CameraToolMenu.xml",
                             {"skip_save_confirmation_checkbox", "high_res_camera_capture_checkbox",
                              "anaglyph_capture_checkbox"});
    m_menus->SetIsMenuOpen(true, true);
    Steps(3, kFrame);
    CameraToolMenuHandler* menu = ActiveTool()->GetComponent<CameraToolMenuHandler>();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->GetMenuRoot(), nullptr);
    const auto box = [](CameraToolMenuHandler* handler, const char* name) {
        return dynamic_cast<GUICheckBox*>(handler->GetMenuRoot()->FindElement(name));
    };
    ConfigManager::SetBoolVariableInMemory("highResCameraCapture", true);
    menu->RefreshMenu();
    EXPECT_TRUE(box(menu, "high_res_camera_capture_checkbox")->IsChecked());
    EXPECT_FALSE(box(menu, "skip_save_confirmation_checkbox")->IsChecked());

    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    MenuTest::ControllerPointer pointer(m_driver.get(), m_vr, HAND_LEFT, glm::vec3(-0.3f, 1.2f, -0.2f));
    struct Click
    {
        const char* checkBox;
        const char* key;
        bool wanted;
    };
    for (const Click& c : {Click{"skip_save_confirmation_checkbox", "cameraToolSkipConfirmation", true},
                           Click{"anaglyph_capture_checkbox", "cameraToolAnaglyph", true},
                           Click{"high_res_camera_capture_checkbox", "highResCameraCapture", false}})
    {
        SCOPED_TRACE(c.checkBox);
        m_core->GetCaptureManager()->SetAreMenusDirty({false, false});
        ASSERT_TRUE(pointer.Click(4, c.checkBox));
        EXPECT_EQ(ConfigManager::GetBoolVariable(c.key), c.wanted);
        EXPECT_EQ(m_core->GetCaptureManager()->GetAreMenusDirty(), std::make_pair(false, true));
        const OrvTest::ProcessResult stored = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot().iter():
    if e.get('name') == sys.argv[2]:
        print(e.get('value'))
)",
                                                                 {config, c.key});
        EXPECT_EQ(stored.output, c.wanted ? "True\n" : "False\n") << stored.output;
    }

    // The other hand takes a camera too; a change in its menu reaches this
    // hand's menu at its next update.
    m_menus->SetTool(false, "CameraTool");
    Steps(3, kFrame);
    CameraToolMenuHandler* other = ActiveTool(false)->GetComponent<CameraToolMenuHandler>();
    ASSERT_NE(other, nullptr);
    if (!other->GetMenuRoot())
        m_menus->SetIsMenuOpen(true, false);
    Steps(2, kFrame);
    ASSERT_NE(other->GetMenuRoot(), nullptr);
    EXPECT_TRUE(box(other, "skip_save_confirmation_checkbox")->IsChecked());
    QX::BasicEvents::GUIAction action;
    action.m_action = "skip_save_confirmation";
    action.m_isChecked = false;
    other->OnEvent(action);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("cameraToolSkipConfirmation"));
    EXPECT_EQ(m_core->GetCaptureManager()->GetAreMenusDirty(), std::make_pair(true, false));
    EXPECT_TRUE(box(menu, "skip_save_confirmation_checkbox")->IsChecked());
    Step(kFrame);
    EXPECT_FALSE(box(menu, "skip_save_confirmation_checkbox")->IsChecked());
    EXPECT_EQ(m_core->GetCaptureManager()->GetAreMenusDirty(), std::make_pair(false, false));
}
// A signed-in user's saved photos go up (the machine binds the headset):
// under the teacher's id and the account, or the account alone. A photo that
// cannot be written (a file stands where its folder goes) says "Photo not
// saved", is logged and sends nothing. The storage peer (cloudservers.py) checks
// each signature; the login back end (loginservers.py) hands out the keys.
TEST_F(CameraSession, SavedPhotosGoUpForTheSignedInUser)
{
    const std::string folder = OrvTest::MakeScratchDir("cameraupload");
    OrvTest::SignedInPeers peers(ORV_CLOUD_SERVERS, ORV_LOGIN_SERVERS, folder, "AKIDCAMERA", "camera/se+cret",
                                 "CAMERA/session+1==");
    peers.SetAdmin("");
    ASSERT_TRUE(peers.Running()) << "a python server did not start";
    const std::string storage = peers.storage;
    const std::string usage = ConfigManager::GetStringVariable("usageServiceAddress");
    const std::string endpoint = ConfigManager::GetStringVariable("s3Endpoint");
    ConfigManager::SetStringVariable("usageServiceAddress", peers.backend);
    ConfigManager::SetStringVariable("s3Endpoint", storage);
    ConfigManager::SetBoolVariableInMemory("cameraToolSkipConfirmation", true);
    VRSelector* selector = m_core->GetVRSelector();
    const bool autoBind = selector->GetAutoBindSteamVR();
    selector->SetAutoBindSteamVR(true);
    // The photos the peer was sent (settings copies aside).
    const auto photoPuts = [&] {
        return OrvTest::SplitLines(OrvTest::RunPython("import json, sys, urllib.request\n"
                                                      "for e in json.load(urllib.request.urlopen(sys.argv[1])):\n"
                                                      "    if e['method'] == 'PUT' and e['path'].endswith('.png'):\n"
                                                      "        print(e['path'])\n",
                                                      {storage + "/__log"})
                                       .output);
    };
    struct Case
    {
        const char* admin;
        const char* prefix;
    };
    UserAuthenticator* users = m_core->GetUserAuthenticator();
    std::vector<std::string> wanted;
    for (const Case& c : {Case{"admin-7", "orvane.user.data/admin-7/u1/"}, Case{"", "orvane.user.data/u1/"}})
    {
        SCOPED_TRACE(c.admin);
        peers.SetAdmin(c.admin);
        UserAuthenticator::LoginFields fields;
        fields.email = "t@example.org";
        fields.password = "pw";
        // The engine hands the login's keys to its storage on the next frame.
        ASSERT_EQ(users->LogIn(fields), 0);
        const std::vector<std::string> before = Pictures();
        ASSERT_TRUE(Shoot());
        std::string name = WaitForSaved(before);
        ASSERT_FALSE(name.empty());
        std::replace(name.begin(), name.end(), '/', '_');
        wanted.push_back(c.prefix + name);
        std::vector<std::string> puts;
        for (int i = 0; i < 300 && puts.size() < wanted.size(); ++i)
        {
            Step(kFrame);
            puts = photoPuts();
        }
        EXPECT_EQ(puts, wanted);
        // boto3 lists what landed, with the keys the login handed out.
        const OrvTest::ProcessResult listed = OrvTest::RunPython(
            "import boto3, sys\n"
            "from botocore.config import Config\n"
            "s3 = boto3.client('s3', region_name='us-east-1', endpoint_url=sys.argv[1], aws_access_key_id=sys.argv[2],\n"
            "    aws_secret_access_key=sys.argv[3], aws_session_token=sys.argv[4],\n"
            "    config=Config(s3={'addressing_style': 'path'}))\n"
            "for o in s3.list_objects_v2(Bucket='orvane.user.data').get('Contents', []):\n"
            "    if o['Key'].endswith('.png'):\n"
            "        print(o['Key'])\n",
            {storage, "AKIDCAMERA", "camera/se+cret", "CAMERA/session+1=="});
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        std::vector<std::string> keys;
        for (const std::string& key : wanted)
            keys.push_back(key.substr(std::string("orvane.user.data/").size()));
        std::vector<std::string> landed = OrvTest::SplitLines(listed.output);
        std::sort(landed.begin(), landed.end());
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(landed, keys);
        users->LogOut();
    }

    // Not written: "Photo not saved", and nothing goes up.
    UserAuthenticator::LoginFields fields;
    fields.email = "t@example.org";
    fields.password = "pw";
    ASSERT_EQ(users->LogIn(fields), 0);
    boost::filesystem::remove_all(PicturesRoot() + "/" + m_name);
    OrvTest::WriteFile(PicturesRoot() + "/" + m_name, "a file where the project's folder goes");
    ASSERT_TRUE(Shoot());
    {
        OrvTest::LogCapture log;
        EXPECT_EQ(WaitForTitle("Photo not saved"), "Photo not saved");
        Steps(30, kFrame);
        EXPECT_NE(log.Text().find("was not saved"), std::string::npos) << log.Text();
        EXPECT_EQ(log.Text().find("Saved to"), std::string::npos);
    }
    EXPECT_TRUE(boost::filesystem::is_regular_file(PicturesRoot() + "/" + m_name));
    EXPECT_EQ(photoPuts(), wanted);

    users->LogOut();
    Step(kFrame);
    EXPECT_TRUE(m_core->GetS3Handler()->GetAccountID().empty()) << "the keys outlived the log-out";
    selector->SetAutoBindSteamVR(autoBind);
    ConfigManager::SetStringVariable("usageServiceAddress", usage);
    ConfigManager::SetStringVariable("s3Endpoint", endpoint);
}
// In a session on loopback sockets the photo shown on the TV reaches the
// other users: the multiplayer tests' Python peer, joined with the access
// code, receives "TVImage.png", the photo as PIL reads it.
TEST_F(CameraSession, ShowOnTvReachesTheSessionsPeer)
{
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    const int udp = OrvTest::FreeLoopbackPortRun(1, true);
    const int tcpBase = OrvTest::FreeLoopbackPortRun(32, false);
    ConfigManager::SetIntVariableInMemory("serverUDP", udp);
    ConfigManager::SetIntVariableInMemory("slotTCPBase", tcpBase);
    MultiplayerServer server;
    server.SetAccessCode("4711");
    server.Run("teacher");
    ASSERT_TRUE(server.IsRunning());
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    client->Init();
    ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
    for (int i = 0; i < 300 && client->GetLocalServerList().empty(); ++i)
    {
        if (i % 40 == 0)
            client->DiscoverLocalServers();
        Step(kFrame);
    }
    ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
    ASSERT_FALSE(client->GetLocalServerList().empty());
    client->Connect(client->GetLocalServerList()[0], "4711");
    for (int i = 0; i < 300 && client->GetUserId() <= 0; ++i)
        Step(kFrame);
    ASSERT_GT(client->GetUserId(), 0);

    const std::string out = OrvTest::MakeScratchDir("camerapeer") + "/image";
    OrvTest::ChildProcess peer = OrvTest::SpawnChild({ORV_PYTHON, ORV_SERVER_PEER, std::to_string(udp), "4711",
                                                      "image", std::to_string(tcpBase), "-", out, "8"});
    ASSERT_GT(peer.pid, 0);
    for (int i = 0; i < 300 && server.GetClientInfo().size() < 2; ++i)
        Step(kFrame);
    ASSERT_EQ(server.GetClientInfo().size(), 2u) << peer.all;

    ConfigManager::SetIntVariableInMemory("cameraHorizontalRes", 320);
    ASSERT_TRUE(Shoot());
    Steps(2, kFrame);
    ASSERT_EQ(PromptTitle(), "Save the photo?");
    const std::string raw = out + ".photo";
    DumpRaster(Logic()->GetPhoto(), raw);
    Answer("promptOption2");
    std::vector<std::string> images;
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (images.empty() && std::chrono::steady_clock::now() < end)
    {
        Step(kFrame);
        while (OrvTest::NextLine(peer, line, 5))
            if (line.rfind("IMAGE ", 0) == 0)
                images.push_back(line);
    }
    ASSERT_EQ(images.size(), 1u) << peer.all;
    EXPECT_EQ(OrvTest::Words(images[0]).at(1), "TVImage.png") << images[0];
    const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(kReadRaster) + R"(
shared = Image.open(sys.argv[2])
print(shared.size, (np.asarray(shared.convert('RGB')) == raster(sys.argv[1], 320, 180)[::-1]).all())
)",
                                                        {raw, out + ".0"});
    EXPECT_EQ(r.output, "(320, 180) True\n") << r.output;
    client->Disconnect();
    Steps(2, kFrame);
    server.Stop();
    OrvTest::ReapChild(peer, true);
}
} // namespace
