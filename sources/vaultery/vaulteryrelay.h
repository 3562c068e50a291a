#pragma once

class RoomManager;
class UserAuthenticator;

// The data-sharing service's client. Only what the engine calls so far.
class VaulteryRelay
{
public:
    // The room manager shows the upload's progress; the login gives the
    // browse address its user.
    void SetRoomManager(RoomManager*, UserAuthenticator*)
    {
        // pending: vaultery
    }
};
