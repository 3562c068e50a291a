#include "catalogue/presentationsdatasupplier.h"

#include "catalogue/catalogueclient.h"

bool PresentationsDataSupplier::CreateEntry(const std::string& hyperlink, const std::string& title,
                                            const std::string& author, const std::string& description,
                                            const std::string& contact, const std::string& thumbnailUrl)
{
    return Catalogue::CreateEntry(Catalogue::kPresentations, hyperlink, title, author, description, contact,
                                  thumbnailUrl);
}

bool PresentationsDataSupplier::DeleteEntry(int id)
{
    return Catalogue::DeleteEntry(Catalogue::kPresentations, id);
}

bool PresentationsDataSupplier::DownloadPresentation(const std::string& url, const boost::filesystem::path& destination)
{
    return Catalogue::Download(url, destination, m_downloadPercentage);
}

PresentationEntry PresentationsDataSupplier::GetPresentation(int id)
{
    PresentationEntry entry;
    std::string body;
    if (Catalogue::GetEntry(Catalogue::kPresentations, id, body))
        Catalogue::ReadPresentationEntry(body, entry);
    return entry;
}

std::string PresentationsDataSupplier::GetThumbnail(const std::string& url)
{
    return Catalogue::GetThumbnail(url);
}

bool PresentationsDataSupplier::SetPublished(int id, bool published)
{
    return Catalogue::SetPublished(Catalogue::kPresentations, id, published);
}
