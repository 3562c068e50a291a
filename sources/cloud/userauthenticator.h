#pragma once

#include <string>

// The user's sign-in. Only what the engine calls so far.
class UserAuthenticator
{
public:
    bool IsLoggedIn() const
    {
        // pending: cloud
        return false;
    }
    // The administrator (teacher) the user belongs to; empty for none.
    std::string GetAdminID() const
    {
        // pending: cloud
        return std::string();
    }
};
