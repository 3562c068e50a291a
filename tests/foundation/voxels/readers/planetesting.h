#pragma once

// Helpers shared by the tests of the image readers: comparing a plane with
// packed voxels written by a reference script, and recording message boxes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "platform/dialogs/dialogs.h"

namespace PlaneTesting
{
// Whether the raster holds exactly the packed voxels (x fastest, channels
// interleaved, rows unpadded) of a width x height plane of the given type,
// and that its row padding is zero. Names the first differing voxel.
inline ::testing::AssertionResult PlaneEquals(const Raster& raster, Raster::DataType type, int width, int height,
                                              const std::string& packed)
{
    if (!raster.Valid())
        return ::testing::AssertionFailure() << "the raster is empty";
    if (raster.GetDataType() != type)
        return ::testing::AssertionFailure() << "type " << raster.GetDataType() << ", expected " << type;
    if (raster.GetSize() != glm::ivec3(width, height, 1))
        return ::testing::AssertionFailure() << "size " << raster.GetSize().x << " x " << raster.GetSize().y << " x "
                                             << raster.GetSize().z;
    const size_t voxel = Raster::GetBytesPerVoxel(type);
    const size_t row = voxel * static_cast<size_t>(width);
    if (packed.size() != row * static_cast<size_t>(height))
        return ::testing::AssertionFailure() << "reference holds " << packed.size() << " bytes, expected "
                                             << row * static_cast<size_t>(height);
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* got = raster.GetScanLinePtr(y, 0);
        const unsigned char* want = reinterpret_cast<const unsigned char*>(packed.data()) + row * y;
        for (size_t i = 0; i < row; ++i)
            if (got[i] != want[i])
                return ::testing::AssertionFailure()
                       << "voxel (" << i / voxel << ", " << y << ") byte " << i % voxel << " is "
                       << static_cast<int>(got[i]) << ", expected " << static_cast<int>(want[i]);
        for (size_t i = row; i < raster.GetScanLineSizeAligned(); ++i)
            if (got[i] != 0)
                return ::testing::AssertionFailure() << "padding of row " << y << " is not zero";
    }
    return ::testing::AssertionSuccess();
}

// Records every message box and answers as the headless provider does;
// installed for its lifetime.
class DialogRecorder : public Platform::IDialogProvider
{
public:
    static std::shared_ptr<DialogRecorder> Install()
    {
        auto recorder = std::make_shared<DialogRecorder>();
        Platform::SetDialogProvider(recorder);
        return recorder;
    }
    ~DialogRecorder() override = default;

    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text = request.text;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        m_boxes.push_back(request.caption + ": " + text);
        return request.buttons == Platform::DialogButtons::Ok ? Platform::DIALOG_OK : Platform::DIALOG_CANCEL;
    }
    std::vector<std::string> Boxes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_boxes;
    }
    std::string Text() const
    {
        std::ostringstream out;
        for (const std::string& box : Boxes())
            out << box << "\n";
        return out.str();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_boxes;
};

// Restores the headless provider when it goes.
struct ScopedDialogRecorder
{
    std::shared_ptr<DialogRecorder> recorder = DialogRecorder::Install();
    ~ScopedDialogRecorder() { Platform::SetDialogProvider(nullptr); }
    DialogRecorder* operator->() const { return recorder.get(); }
};
} // namespace PlaneTesting
