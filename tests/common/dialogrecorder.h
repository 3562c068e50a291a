#pragma once

// Message boxes recorded instead of shown, for tests that check what a user
// would have been told.
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace OrvTest
{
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
        m_texts.push_back(request.text);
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
    // The texts as they were given, without captions.
    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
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
        m_texts.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_texts;
};

// Restores the headless provider when it goes.
struct ScopedDialogRecorder
{
    std::shared_ptr<DialogRecorder> recorder = DialogRecorder::Install();
    ~ScopedDialogRecorder() { Platform::SetDialogProvider(nullptr); }
    DialogRecorder* operator->() const { return recorder.get(); }
};
} // namespace OrvTest
