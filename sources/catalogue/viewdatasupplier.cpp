#include "catalogue/viewdatasupplier.h"

#include "catalogue/catalogueclient.h"

bool ViewDataSupplier::CreateEntry(const std::string& hyperlink, const std::string& title,
                                            const std::string& author, const std::string& description,
                                            const std::string& contact, const std::string& thumbnailUrl)
{
    return Catalogue::CreateEntry(Catalogue::kViews, hyperlink, title, author, description, contact,
                                  thumbnailUrl);
}

bool ViewDataSupplier::DeleteEntry(int id)
{
    return Catalogue::DeleteEntry(Catalogue::kViews, id);
}

bool ViewDataSupplier::DownloadProject(const std::string& url, const boost::filesystem::path& destination)
{
    return Catalogue::Download(url, destination, m_downloadPercentage);
}

ViewProject ViewDataSupplier::GetViewProject(int id)
{
    ViewProject entry;
    std::string body;
    if (Catalogue::GetEntry(Catalogue::kViews, id, body))
        Catalogue::ReadViewProject(body, entry);
    return entry;
}

std::string ViewDataSupplier::GetThumbnail(const std::string& url)
{
    return Catalogue::GetThumbnail(url);
}

bool ViewDataSupplier::SetPublished(int id, bool published)
{
    return Catalogue::SetPublished(Catalogue::kViews, id, published);
}
