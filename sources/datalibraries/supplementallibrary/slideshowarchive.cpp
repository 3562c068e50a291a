// Slide shows passed on as one file: a library folder packed with the index
// of everything below it, and such a file unpacked into a new folder whose
// entries keep their order.
#include <json/json.h>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/indexedfolder.h"
#include "datalibraries/supplementallibrary/supplementaldetail.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"

namespace fs = boost::filesystem;
using namespace LibraryFolders;
using namespace SupplementalDetail;

namespace
{
// The archive's own member: the index of every entry.
const char* const kIndexName = "indices.json";

// The entry's path inside the archive of folder.
std::string InArchive(const fs::path& entry, const fs::path& folder)
{
    return entry.string().substr(folder.string().size() + 1);
}
} // namespace

bool SupplementalLibrary::ExportSlideShow(const fs::path& given, const fs::path& destination)
{
    fs::path folder(kTop);
    if (WithSlashes(given.string()) != kTop && !m_index->Accept(given, "exporting", folder))
        return false;
    if (!IsFolder(folder))
    {
        std::string error;
        if (LibraryFiles::CopyWholeFile(Absolute(folder), destination, error))
            return true;
        Print(PRINT_ERROR, "Supplemental library: %s was not copied to %s: %s", folder.c_str(), destination.c_str(),
              error.c_str());
        return false;
    }

    PathList folders;
    PathList files;
    m_index->CollectEntries(folder, folders, files);
    // The index travels as the archive's own member; a file of that name at
    // the top could not travel beside it.
    const fs::path ownIndex = folder / kIndexName;
    if (RemoveFirst(files, ownIndex))
        LIBRARY_WARNING("Supplemental library: %s is not exported: the archive keeps its index under that name.",
                        ownIndex.c_str());
    Json::Value index;
    for (const PathList* list : {&files, &folders})
    {
        for (const fs::path& entry : *list)
        {
            Json::Value element(Json::objectValue);
            element["index"] = IndexOf(m_index->Indices(), entry);
            element["path"] = InArchive(entry, folder);
            index.append(element);
        }
    }
    const std::string indexText = Json::StyledWriter().write(index);

    const fs::path archive = destination.string() + ".ovSlides";
    QX::AtomicFileWriter zipfile(archive);
    OVASSERT(zipfile.Valid(), "Can not create zip file!");
    if (!zipfile.Valid())
        return false;
    bool written = true;
    {
        QX::ZipWriter writer(zipfile.GetHandle(), "");
        for (const fs::path& entry : folders)
            written = written && writer.AddDirectory((InArchive(entry, folder) + "/").c_str(), false);
        for (const fs::path& entry : files)
        {
            if (!written)
                break;
            QX::FileHandle file = QX::FileSystem::OpenFile(Absolute(entry), QX::IFile::FILE_READ,
                                                           QX::Location::WorkingDir);
            OVASSERT(file.Valid(), "Can not create zip file!.");
            written = file.Valid() && writer.AddFileInParts(InArchive(entry, folder).c_str(), file, 0, false);
        }
        if (written)
        {
            QX::FileHandle file(new QX::MemoryFile(indexText.data(), indexText.size()), kIndexName);
            written = writer.AddFile(kIndexName, file, 0, false);
        }
        written = writer.Close() && written;
    }
    if (written && zipfile.Commit())
        return true;
    Print(PRINT_ERROR, "Supplemental library: the slide show %s was not written%s%s", archive.c_str(),
          zipfile.GetError().empty() ? "." : ": ", zipfile.GetError().c_str());
    zipfile.Discard();
    return false;
}

SupplementalLibrary::PathList SupplementalLibrary::ImportSlideShow(const fs::path& archive)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(archive, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
        return PathList();
    QX::ZipReader reader(file, "");
    if (!reader.IsValid())
        return PathList();
    const std::string name = archive.stem().string();
    const fs::path folder = fs::path(kTop) / name;
    fs::path absolute;
    std::string reason;
    if (!QX::SafePath::IsSafeFileName(name) ||
        !QX::SafePath::JoinUnder(DataFolder() / kTop, name, absolute, &reason, true))
    {
        if (reason.empty())
            reason = QX::SafePath::CheckFileName(name);
        LIBRARY_WARNING("Supplemental library: the slide show %s is not imported: its name \"%s\" is refused: %s.",
                        archive.c_str(), name.c_str(), reason.c_str());
        return PathList();
    }

    Json::Value index;
    const bool withIndex = reader.FileExists(kIndexName);
    if (withIndex)
    {
        std::string text;
        std::string errors;
        if (!reader.OpenFile(kIndexName).ReadAll(text) || !ParseJson(text, index, &errors, JsonComments::Dropped))
        {
            LIBRARY_WARNING("Supplemental library: the index of the slide show %s does not parse: %s",
                            archive.c_str(), errors.c_str());
            index = Json::Value();
        }
    }
    if (!reader.UnzipTo(absolute))
        LIBRARY_WARNING("Supplemental library: not every entry of the slide show %s was extracted.", archive.c_str());
    if (!IsFolder(folder))
    {
        Print(PRINT_ERROR, "Supplemental library: the slide show %s has no folder to go to.", archive.c_str());
        return PathList();
    }

    PathList result{folder};
    std::vector<IndexElement> elements;
    const auto check = [&folder](const std::string& text, fs::path& path, std::string& why) {
        why = QX::SafePath::CheckRelativePath(WithSlashes(text));
        if (why.empty())
            path = folder / WithSlashes(text);
        return why.empty();
    };
    if (!ReadElements(index, "slide show index", check, elements))
        LIBRARY_WARNING("Supplemental library: the index of the slide show %s is no list of entries.",
                        archive.c_str());
    for (const IndexElement& element : elements)
    {
        m_index->Indices()[element.path] = element.index;
        List(element.path);
        result.push_back(element.path);
    }
    m_folders.push_back(folder);
    m_index->Indices()[folder] = Count(kTop) - 1;
    if (withIndex)
        QX::FileSystem::Delete(folder / kIndexName, QX::Location::ProgramData);
    SaveLibrary();
    return result;
}
