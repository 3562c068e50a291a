#pragma once

// What the presentation library's index, file and encryption parts share.

#include <cstddef>
#include <string>

#include <boost/filesystem/path.hpp>

#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxfilesystem/filehandle.h"

class Raster;

namespace PresentationDetail
{
using Path = boost::filesystem::path;

extern const char* const kTop;         // "presentation"
extern const char* const kIndexFile;   // "presentationLibrary.json"

// A folder relative to the presentation folder, from a host or the index:
// '\' counts as '/', every name a plain file name. The empty text is the
// presentation folder itself, accepted only with allowRoot.
bool CheckFolder(const std::string& text, bool allowRoot, Path& folder, std::string& reason);
// A library path below "presentation" whose folders on the way are no
// links, as an absolute path.
bool CheckLibraryFile(const Path& libraryPath, Path& absolute, std::string& reason);
// "presentation" / folder as an absolute path, with no link on the way.
bool FolderOnDisk(const Path& folder, Path& absolute, std::string& reason);
// path is folder itself or lies below it, name by name.
bool LiesIn(const Path& path, const Path& folder);

// The title as a file name with ".ovp": separators and control characters
// become '_'; false for a title that still makes no plain file name.
bool FileNameOfTitle(const std::string& title, std::string& fileName);
// Base64 text of the PNG of a one-plane raster; empty when it has none.
std::string ThumbnailText(const Raster& raster);

// Reads the header at the file's start; returns where the body begins and
// seeks back to 0. Throws what the header reader throws.
size_t ReadHeader(const QX::FileHandle& file, PresentationFile::PresentationFileHeader& header);
// The whole file as a fixed-size memory file, the bytes from bodyStart on
// XORed with the key's keystream.
QX::FileHandle UnscrambledCopy(const QX::FileHandle& file, size_t bodyStart, const std::string& key);
// The bytes a presentation is written as; throws on a failed write.
std::string Bytes(const PresentationFile& presentation);
// XORs bytes from start on with the key's keystream (its text up to a NUL).
void Scramble(std::string& bytes, size_t start, const std::string& key);
// Replaces the file at the absolute path whole; false with the reason.
bool Replace(const Path& absolute, const std::string& bytes, std::string& error);
} // namespace PresentationDetail
