#pragma once

// The catalogue of the machine's presentations (".ovp"): the files in the
// folder "presentation" of the program data folder and in the user folders
// below it, each with its folder and a cached thumbnail, kept in the index
// "presentationLibrary.json" beside that folder. It creates, imports
// (single files and packages that also carry projects), exports and reads
// presentation files, and scrambles their bodies with a key that only the
// host sets.
//
// Paths of files are library paths: "presentation" / folder / file name,
// relative to the program data folder. Folders are relative to the
// presentation folder, '/'-separated, each name a plain file name ('\' from
// other systems counts as '/'); folders, file names and paths from hosts or
// the index that lead elsewhere are refused. Every write replaces its file
// whole, so a crash leaves the old or the new file. No lock: one call at a
// time.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/learningmodules/learningmodule.h"
#include "foundation/voxels/raster/raster.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

class VolumeLibrary;

class ORV_API PresentationLibrary
{
public:
    struct PresentationEntry
    {
        // With its extension, without a folder; the entry's key.
        std::string fileName;
        // Base64 text of a PNG of the thumbnail; empty for none.
        std::string thumbnailString;
        // Relative to the presentation folder; empty for the folder itself.
        boost::filesystem::path parentPath;
    };

    // Empty lists and no key; nothing is read. Projects that packages carry
    // join volumeLibrary (not owned; it must outlive this library), or,
    // without one, the volume library file through a library of their own.
    explicit PresentationLibrary(VolumeLibrary* volumeLibrary = nullptr);
    PresentationLibrary(const PresentationLibrary&) = delete;
    PresentationLibrary& operator=(const PresentationLibrary&) = delete;

    // --- The index and the folders ------------------------------------------------------
    // Rebuilds both lists from the index. A missing index is made from the
    // presentation folder's listing first; one that does not parse, is no
    // object or lacks a numeric "Version" is kept as
    // "presentationLibrary.json.corrupt" and made again from the folder.
    // Elements of a wrong type or with an unsafe name or folder are skipped
    // with a warning. Never throws.
    void ReloadLibrary();
    // Writes both lists (Version "2.0"); false, logged, when the index could
    // not be replaced.
    bool SaveLibrary();
    std::vector<PresentationEntry> GetEntries() const;
    std::vector<boost::filesystem::path> GetFolders() const;
    bool HasFile(const std::string& fileName) const;
    // True for the empty path, else whether the folder is listed.
    bool HasFolder(const boost::filesystem::path& folder) const;
    // Makes the folder's directory (with its parents), then lists the
    // folder alone. True when listed; false, with nothing listed, for an
    // unsafe folder or a directory that could not be made.
    bool CreateFolder(const boost::filesystem::path& folder);
    // Deletes a listed folder with everything in it, on disk and in the
    // index.
    void RemoveFolder(const boost::filesystem::path& folder);
    // Renames the folder, and what lies in it, in the index only; the new
    // name is one plain name.
    void RenameFolder(const boost::filesystem::path& folder, const boost::filesystem::path& newName);
    // Moves a listed folder under newParent (empty: the presentation folder)
    // by renaming its directory, then the index. Refused, with nothing
    // changed, when newParent lies in the folder or something of the new
    // name exists.
    void ChangeFolderLocation(const boost::filesystem::path& folder, const boost::filesystem::path& newParent);
    // Moves the first entry of that name into newParent by renaming its
    // file; refused, with nothing changed, when a file of that name is
    // there.
    void ChangeFileLocation(const std::string& fileName, const boost::filesystem::path& newParent);
    // Drops the first entry of the path's file name and deletes the file (a
    // regular file or a link, never what a link leads to), which must lie
    // below "presentation"; a path elsewhere changes nothing.
    void RemoveFile(const boost::filesystem::path& file);
    // "presentation" / folder / fileName of the first entry of that name, or
    // an empty path.
    boost::filesystem::path GetPathFromFilename(const std::string& fileName) const;

    // --- Presentation files -------------------------------------------------------------
    // A version-5 presentation dated now, written to the file of an entry
    // of the title's file name, else to "presentation" / name, where the
    // name is the title with separators and control characters replaced by
    // '_' and ".ovp". A known name gets no second entry. The file's library
    // path, or an empty path when the title makes no file name or the
    // write failed.
    boost::filesystem::path CreatePresentationFile(const std::string& title, const std::string& author,
                                                   const std::string& description, int minBuildNumber,
                                                   const std::vector<PresentationFile::NarrationProject>& projects,
                                                   const std::vector<PresentationFile::SupplementaryFile>& files,
                                                   const std::vector<PresentationFile::PresentationItemType>& presentationOrder,
                                                   const std::vector<PresentationFile::Narration>& narrations,
                                                   std::vector<LearningModule> learningModules);
    // Rewrites the listed file of the record's title. A record marked
    // encrypted is scrambled again with the key, or refused without one.
    // True when written.
    bool UpdatePresentationFile(PresentationFile file);
    // Copies an outside file (its name one plain file name) into the
    // presentation folder, replacing a file of that name, and lists it with
    // its thumbnail unless its name is listed. True when copied.
    bool ImportFile(boost::filesystem::path file);
    // ImportFile unless the file's name is listed; true when imported.
    bool ImportOVPIfNotImported(boost::filesystem::path file);
    // A ".ovp" file, or a ".ovz"/".zip" package unpacked beside itself into
    // a folder of its name, whose presentations join this library and whose
    // ".orv" projects join the volume library. The message for the user:
    // "Presentation was successfully added." (a file), "Presentation
    // successfully added." (a package, also one without presentations),
    // "Presentation already exists." (a presentation of that name is
    // listed), "Presentation could not be added." (one could not be copied)
    // or "File type is not a presentation".
    std::string ImportPresentation(boost::filesystem::path source);
    std::string ImportPresentation(std::string source);
    // Copies a library file below "presentation" to an outside target,
    // which is replaced whole; true when written.
    bool ExportPresentation(const boost::filesystem::path& libraryFile, const boost::filesystem::path& target);
    // The listed file, unscrambled with the key when it is encrypted; a
    // fresh record when it is not listed, does not open, is encrypted and no
    // key is set, or its header is damaged; as far as read when its body is.
    PresentationFile GetPresentationFile(const std::string& fileName);
    // The raw bytes of the listed file (still scrambled), or an empty handle.
    QX::FileHandle GetPresentationFileHandle(const std::string& fileName);
    // The thumbnail of a library file: the cached one of the first entry of
    // its file name (RGB8, rows in raster order), else the file's preview as
    // stored; an invalid raster for none.
    Raster GetThumbnailImage(boost::filesystem::path file);
    // Replaces the preview of a plain library file; the cached thumbnail
    // stays.
    void SetThumbnailImage(const boost::filesystem::path& file, Raster raster);
    // By the upper-cased extension: .PNG, .JPG, .PDF, .OVC, .MP4, else
    // Unknown.
    static PresentationFile::SupplementaryFileFormat GetFileFormat(boost::filesystem::path file);
    // Whether a listed plain file is older than format version 5.
    bool DoOldFormatPresentationsExist();

    // --- Encryption ---------------------------------------------------------------------
    // The key is the host's (its text up to the first NUL); it is never
    // logged or stored. The body's scrambling is an XOR keystream that keeps
    // a casual reader out, not a cipher.
    void SetEncryptionKey(const std::string& key);
    std::string GetEncryptionKey() const;
    // Scrambles the listed file's body in place (header readable, bit 15 of
    // its version set), with messages. False when it is not listed, does not
    // open, no key is set, it is encrypted already or damaged, or the file
    // could not be replaced.
    bool EncryptPresentationFile(const std::string& fileName);
    // The same for a file at a path of the working directory, silently.
    bool EncryptPresentationFileByPath(const std::string& path);

private:
    // The listed entry of that name, or null.
    const PresentationEntry* Find(const std::string& fileName) const;
    // The index text made from the presentation folder's listing.
    std::string IndexFromFolder();
    // Reads an index text into the lists; false when it is no index.
    bool ReadIndex(const std::string& text, std::string& errors);
    // Makes file, an open library file, readable from 0: an encrypted body
    // is unscrambled in a memory copy that replaces it. False, logged with
    // refusalName, when it is encrypted and no key is set. Throws what the
    // header reader throws.
    bool MakeReadable(QX::FileHandle& file, const std::string& refusalName) const;

    std::vector<PresentationEntry> m_entries;
    std::vector<boost::filesystem::path> m_folders;
    std::string m_encryptionKey;
    VolumeLibrary* m_volumeLibrary = nullptr;
};
