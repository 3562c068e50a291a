#pragma once

#include <functional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

class Core;

// The slides on the room's screen: steps through the supplemental library's
// active folder, shows a picture, a collection's thumbnail or a video, and
// shares pictures with the session. While a narration plays, a session is
// joined or a module runs, it shows what the shared state names, but only
// as a library file or a presentation entry of that very name.
class ORV_API SupplementalFileManager
{
public:
    explicit SupplementalFileManager(Core* core = nullptr);

    int GetSlideIndex() const { return m_slideIndex; }
    std::string GetDisplayImageName() const { return m_displayImageName; }
    // The deck's positions are its files and one empty position after them.
    void SetSlideIndex(int index, bool forward = true);
    // A file of the deck (a library path) or of the presentation, by name;
    // an empty path clears the screen.
    void SetDisplayImage(const boost::filesystem::path& file);
    void SetDisplayImage(const std::string& file) { SetDisplayImage(boost::filesystem::path(file)); }
    void SetDisplayImage(const char* file) { SetDisplayImage(boost::filesystem::path(file)); }
    // Opens the view a collection file of the library holds.
    void LaunchOVC(const boost::filesystem::path& file);
    void Update(float dt);

    // A picture letterboxed onto a 3:2 canvas of its type, centred.
    static Raster Letterbox(const Raster& image);

private:
    void SetImage(const boost::filesystem::path& file);
    void ClearDisplay();
    void ShareImage(const boost::filesystem::path& file);
    // On the pool; the completion tells the session on the main thread.
    std::function<void()> ShareCollectionThumbnail(const boost::filesystem::path& file);
    void ShowImage(const std::string& name);
    void ShowCollectionThumbnail(const std::string& name);
    void ShowVideo(const std::string& name);
    // Shows a PNG file on the room's screen; false when it does not decode.
    bool ShowPicture(const boost::filesystem::path& absolute, const std::string& name);
    // The file to show for a name, as an absolute path; empty when none.
    boost::filesystem::path FindImage(const std::string& name) const;
    boost::filesystem::path FindCollectionThumbnail(const std::string& name) const;
    boost::filesystem::path FindVideo(const std::string& name) const;
    // The bytes of the playing presentation's entry of that name, or of
    // the shared state; empty when neither has any.
    std::string EntryBytes(const std::string& name, bool presentationOnly) const;
    std::string SharedBytes() const;
    bool IsConnected() const;
    bool IsRecording() const;

    Core* m_core = nullptr;
    std::string m_lastSharedName;
    std::string m_displayImageName;
    int m_slideIndex = 0;
    bool m_warnAboutVideoSlides = true;
};
