#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "qxframework/qxexport.h"

class RoomManager;
class UserAuthenticator;

// Hands a project or a presentation to the data-sharing service: the
// thumbnail and the item (a project packed into a zip first) go up to
// addresses the upload-address service issues, and one link to the sharing
// site's upload page carries their public addresses, the notes and the
// name. Base addresses: the settings "vaulteryUploadAddress" and
// "vaulterySiteAddress". Each upload blocks its caller.
class ORV_API VaulteryRelay
{
public:
    // Stands in for an address when an upload failed: the upload page then
    // asks the user to pick the file.
    static constexpr const char* k_uploadFailedText =
        "The automatic upload for this item has failed. Please select the proper file on the form";

    VaulteryRelay() = default;
    VaulteryRelay(const VaulteryRelay&) = delete;
    VaulteryRelay& operator=(const VaulteryRelay&) = delete;

    // The room manager shows the upload's progress; the login gives the
    // browse address its user.
    void SetRoomManager(RoomManager* roomManager, UserAuthenticator* userAuthenticator);

    // The site's browse page of the logged-in user, whose token rides in the
    // fragment (never sent to a server); the bare site address without one.
    std::string VaulteryAddress();
    // Uploads the thumbnail (base64 PNG, or a path when thumbnailIsPath;
    // none when empty) and the file (zipped first when zipProject) and
    // returns the upload-page link.
    std::string HandleUpload(const std::string& category, const std::string& name, const std::string& thumbnail,
                             bool thumbnailIsPath, bool zipProject, const std::string& filePath,
                             const std::string& notes);

private:
    // The decoded picture as "<name>_thumbnailForUpload.png" in local data;
    // its absolute path, empty when it could not be written.
    std::string SaveThumbnailForUpload(const std::string& data, const std::string& name);
    // The project stored (not compressed) as "<name>.orv" with its ".ovm"
    // companion, or else its ".bak", in "<name>_ForUpload.zip" in local
    // data. False when the project was not read whole or the archive not
    // written whole; path is set whenever the archive was created.
    bool ZipProjectForUpload(const std::string& projectPath, const std::string& name, std::string& path);
    // The object's public address (the upload address without its query),
    // or k_uploadFailedText when the file, the address or the PUT failed;
    // empty for an empty path.
    std::string UploadFile(const std::string& category, const std::string& path);
    // The presigned address for the file, empty when none came.
    std::string GetUploadUrl(const std::string& path, const std::string& category, int64_t size);
    // Deletes a file only when this upload created it.
    void DeleteUploadFile(const std::string& path);
    std::string BuildRelayLink(const std::string& fileUrl, const std::string& kind, const std::string& thumbnailUrl,
                               const std::string& notes, const std::string& name);

    static size_t ReadUploadData(char* buffer, size_t size, size_t count, void* file);
    static int OnUploadProgress(void* relay, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                                int64_t uploadNow);

    RoomManager* m_roomManager = nullptr;
    int32_t m_uploadProgressCounter = 0;
    UserAuthenticator* m_userAuthenticator = nullptr;
    // The temporary files the running upload made.
    std::set<std::string> m_createdFiles;
};
