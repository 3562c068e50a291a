// CIF text: the input is tokenized with every category it names registered
// (the PDBx ones first), each callback taking every value of every row and
// touching its bytes; then the same file goes through the mmCIF reader.
#include <cstring>
#include <set>
#include <string>

#include "foundation/molecules/ciftokenizer.h"
#include "foundation/molecules/mmcifreader.h"
#include "fuzzsupport.h"

namespace
{
class EveryCategory : public CifTokenizer
{
public:
    explicit EveryCategory(const std::string& text)
    {
        RegisterPdbxCategories();
        // The category of every dot-style tag, and of every underscore tag
        // cut at its first separator.
        std::set<std::string> names;
        for (size_t at = text.find('_'); at != std::string::npos; at = text.find('_', at + 1))
        {
            size_t end = at + 1;
            while (end < text.size() && text[end] != '.' && text[end] != '_' && static_cast<unsigned char>(text[end]) > ' ')
                ++end;
            if (end > at + 1 && end - at < 64)
                names.insert(text.substr(at + 1, end - at - 1));
        }
        for (const std::string& name : names)
            if (name != "audit_conform" && name != "audit_syntax")
                RegisterCategory(name, [this] { TakeAll(); });
    }
    unsigned checksum = 0;

protected:
    void OnSaveFrame(const std::string&) override {}
    void OnGlobal() override {}

private:
    void TakeAll()
    {
        std::vector<ColumnSetter> setters;
        for (int32_t i = 0; i < 32; ++i)
            setters.emplace_back(i, [this](const char* start, const char* end) {
                OrvFuzz::Require(start <= end);
                for (const char* p = start; p != end; ++p)
                    checksum += static_cast<unsigned char>(*p);
            });
        while (ParseRow(setters))
        {
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = OrvFuzz::WriteFile("input.cif", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    EveryCategory tokenizer(text);
    try
    {
        tokenizer.ParseFile(path);
    }
    catch (const std::exception&)
    {
    }
    MmcifReader reader;
    Molecule* molecule = reader.Read(path);
    if (molecule != nullptr)
        for (const Chain& chain : molecule->chains)
        {
            size_t inResidues = 0;
            for (const Residue& residue : chain.residues)
                inResidues += residue.atoms.size();
            OrvFuzz::Require(inResidues == chain.atoms.size());
        }
    return 0;
}
