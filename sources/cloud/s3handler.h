#pragma once

#include <string>

// Cloud storage transfers. Only what the engine calls so far.
class S3Handler
{
public:
    // Finishes transfers on the main thread.
    void Update()
    {
        // pending: cloud
    }
    // Queues the upload of a local file under the object key.
    void AddUploadTask(const std::wstring&, const std::string&)
    {
        // pending: cloud
    }
    // The signed-in user's account; empty without one.
    std::string GetAccountID() const
    {
        // pending: cloud
        return std::string();
    }
};
