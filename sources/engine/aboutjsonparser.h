#pragma once

#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// The About page's list of the libraries the product uses, read from the
// resource file "licenses.json".
class ORV_API AboutJSONParser
{
public:
    struct AboutLicenseEntry
    {
        std::string name;
        std::string license;
        std::string website;
    };

    // The whole file, for hosts.
    struct LicenseJson
    {
        bool isValid = false;
        std::string version;
        std::string revisionDate;
        std::vector<AboutLicenseEntry> OrvaneLibs;
    };

    // (Re)reads "licenses.json" from the resources. A missing file or a file
    // that does not parse is logged and leaves the list empty.
    void ParseAboutInfo();
    std::vector<AboutLicenseEntry> GetLicenseList() const;
    // The first entry of exactly that name; three empty texts when none.
    AboutLicenseEntry GetLicenseEntry(const std::string& name) const;

private:
    std::vector<AboutLicenseEntry> m_licenses;
};
