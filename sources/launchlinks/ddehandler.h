#pragma once

#include <future>
#include <memory>
#include <string>

#include "qxframework/qxexport.h"

class Core;
class CSharpCallback;
struct ServerInfo;

// Launch links handed over by other programs of the same user: a Unix-domain
// socket (setting "launchLinkSocket", in the user's runtime folder, mode
// 0600) takes one text per connection and answers one byte. An access code
// is looked up and joined on the next frame; a data-sharing link goes to the
// host's callback while the host enables it.
class ORV_API DDEHandler
{
public:
    explicit DDEHandler(Core* core);
    ~DDEHandler();
    DDEHandler(const DDEHandler&) = delete;
    DDEHandler& operator=(const DDEHandler&) = delete;

    // The socket and the pending links are the process's, as the engine
    // has one application: they outlive the handler until Free.
    // Starts listening unless the process listens already; a failure shows
    // a warning box and leaves the engine without launch links.
    void Init();
    // Stops listening and removes the socket; pending links stay.
    static void Free();
    static bool IsListening();
    // The socket's path while listening.
    static std::string GetSocketPath();

    // Not owned; null: links are taken from the pending state and dropped.
    void SetVaulteryLinkCallback(CSharpCallback* callback) { m_vaulteryLinkCallback = callback; }
    void SetVaulteryCheckEnabled(bool enabled) { m_isVaulteryCheckEnabled = enabled; }

    // Once a frame, on the main thread. An access code is looked up on a
    // thread of its own; the join follows on the frame after the answer.
    // A join that would stop a narration playing or being recorded or the
    // audio recorder, or leave the session the engine is in, is asked of
    // the user first (a Yes/No box through Platform::ShowMessageBox, on a
    // thread of its own, naming the session to be joined); only "Yes" joins.
    void CheckForPrivateServerLaunch();
    // Whether an access code's lookup waits for the rooms service.
    bool IsLookupPending() const { return m_lookup.valid(); }
    // Whether a join waits for the user's answer.
    bool IsQuestionPending() const { return m_question != nullptr; }
    void CheckForVaulteryLaunch();

    // What the listener does with one link's text; any thread.
    static void DdeCallback(const std::string& text);

    // The byte answered to every link that was read.
    static constexpr char kAcknowledged = 'A';

private:
    struct Question;

    void JoinLookedUp(const ServerInfo& info, const std::string& code);
    // Stops what the session would disturb, leaves the current session and
    // joins the server.
    void Join(const ServerInfo& info, const std::string& code);

    Core* m_core;
    std::future<std::shared_ptr<ServerInfo>> m_lookup;
    std::string m_lookupCode;
    // Shared with the thread that shows the box.
    std::shared_ptr<Question> m_question;
    CSharpCallback* m_vaulteryLinkCallback = nullptr;
    bool m_isVaulteryCheckEnabled = false;
};
