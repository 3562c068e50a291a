#include "foundation/voxels/autoannotation/voicetotext/sphinxdecoder.h"

#include <jsgf.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kSphinxDecoderSourceName = "sources/foundation/voxels/autoannotation/voicetotext/sphinxdecoder";
// The language model's search, made from "-lm" at start.
constexpr const char* kLanguageModelSearch = "_default";
// Samples handed to the decoder at a time.
constexpr size_t kPieceSamples = 2048;

void PrintSphinxLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kSphinxDecoderSourceName, line);
}

// What each file of the model folder is to the decoder.
struct ModelFile
{
    const char* option;
    const char* path;
};
const ModelFile kModelFiles[] = {
    {"-hmm", "en-us"},
    {"-lm", "en-us.lm.bin"},
    {"-dict", "cmudict-en-us.dict"},
};
// Inside the acoustic model's folder.
const char* const kAcousticFiles[] = {"mdef", "means", "variances", "transition_matrices", "sendump",
                                      "feat.params", "noisedict"};

// --- numbers -------------------------------------------------------------------

struct NumberWord
{
    const char* word;
    int value;
};
const NumberWord kUnits[] = {{"zero", 0},     {"one", 1},        {"two", 2},       {"three", 3},    {"four", 4},
                             {"five", 5},     {"six", 6},        {"seven", 7},     {"eight", 8},    {"nine", 9},
                             {"ten", 10},     {"eleven", 11},    {"twelve", 12},   {"thirteen", 13}, {"fourteen", 14},
                             {"fifteen", 15}, {"sixteen", 16},   {"seventeen", 17}, {"eighteen", 18},
                             {"nineteen", 19}};
const NumberWord kTens[] = {{"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fifty", 50},
                            {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90}};

int Lookup(const NumberWord* table, size_t count, const std::string& word)
{
    for (size_t i = 0; i < count; ++i)
        if (word == table[i].word)
            return table[i].value;
    return -1;
}
int Unit(const std::string& word)
{
    return Lookup(kUnits, sizeof kUnits / sizeof kUnits[0], word);
}
int Ten(const std::string& word)
{
    return Lookup(kTens, sizeof kTens / sizeof kTens[0], word);
}
bool IsNumberWord(const std::string& word)
{
    return Unit(word) >= 0 || Ten(word) >= 0 || word == "hundred" || word == "thousand" || word == "million";
}

// Reads one number from words[i...]; i moves past it. Grammar of spoken
// integers: [units|tens [unit]] [hundred] ... with thousand and million
// groups. A new number starts where the words cannot continue this one
// ("one two" is two numbers, "twenty one" one).
bool ReadInteger(const std::vector<std::string>& words, size_t& i, long long& value)
{
    const size_t start = i;
    long long total = 0;
    long long group = 0;
    // What the last word was: 0 nothing, 1 a unit or teen, 2 a ten, 3 hundred,
    // 4 a scale (thousand, million).
    int last = 0;
    while (i < words.size())
    {
        const std::string& word = words[i];
        const int unit = Unit(word);
        const int ten = Ten(word);
        if (unit >= 0)
        {
            // After a unit or a teen a unit starts a new number; after a ten
            // only a unit below ten continues it.
            if (last == 1 || (last == 2 && (unit == 0 || unit >= 10)))
                break;
            group += unit;
            last = 1;
        }
        else if (ten >= 0)
        {
            if (last == 1 || last == 2)
                break;
            group += ten;
            last = 2;
        }
        else if (word == "hundred")
        {
            if (last != 1 || group % 100 == 0 || group >= 100)
                break;
            group *= 100;
            last = 3;
        }
        else if (word == "thousand" || word == "million")
        {
            const long long scale = word == "thousand" ? 1000 : 1000000;
            // A scale takes the group before it, once: "two million three
            // thousand", never "two thousand million".
            if (group == 0 || last == 4 || (scale == 1000000 && total != 0) || (scale == 1000 && total % 1000000 != 0))
                break;
            total += group * scale;
            group = 0;
            last = 4;
        }
        else if (word == "and" && last == 3 && i + 1 < words.size() &&
                 (Unit(words[i + 1]) > 0 || Ten(words[i + 1]) > 0))
        {
            // "one hundred and five"
        }
        else
            break;
        ++i;
    }
    if (i == start)
        return false;
    value = total + group;
    return true;
}
} // namespace

namespace Speech
{
std::string WordsToDigits(const std::string& text)
{
    std::vector<std::string> words;
    {
        std::istringstream in(text);
        std::string word;
        while (in >> word)
            words.push_back(word);
    }
    std::string out;
    const auto append = [&out](const std::string& piece) {
        if (!out.empty())
            out += ' ';
        out += piece;
    };
    for (size_t i = 0; i < words.size();)
    {
        const bool negative = (words[i] == "minus" || words[i] == "negative") && i + 1 < words.size() &&
                              (IsNumberWord(words[i + 1]) || words[i + 1] == "point");
        size_t j = negative ? i + 1 : i;
        long long whole = 0;
        const bool hasWhole = ReadInteger(words, j, whole);
        // "point" and single digits after it: the fraction.
        std::string fraction;
        if (j + 1 < words.size() && words[j] == "point")
        {
            size_t k = j + 1;
            while (k < words.size() && Unit(words[k]) >= 0 && Unit(words[k]) < 10)
                fraction += static_cast<char>('0' + Unit(words[k++]));
            if (!fraction.empty())
                j = k;
        }
        if (!hasWhole && fraction.empty())
        {
            append(words[i]);
            ++i;
            continue;
        }
        std::string number = (negative ? "-" : "") + std::to_string(whole);
        if (!fraction.empty())
            number += "." + fraction;
        append(number);
        i = j;
    }
    return out;
}

bool CheckModelFolder(const std::string& folder, std::string& why)
{
    boost::system::error_code error;
    const fs::path root(folder);
    if (folder.empty() || !fs::is_directory(root, error))
    {
        why = "there is no model folder \"" + folder + "\"";
        return false;
    }
    for (const ModelFile& file : kModelFiles)
    {
        const fs::path path = root / file.path;
        const bool acoustic = std::string(file.option) == "-hmm";
        if (acoustic ? !fs::is_directory(path, error) : !fs::is_regular_file(path, error))
        {
            why = "the model folder lacks " + path.string();
            return false;
        }
    }
    for (const char* name : kAcousticFiles)
        if (!fs::is_regular_file(root / "en-us" / name, error))
        {
            why = "the acoustic model lacks " + (root / "en-us" / name).string();
            return false;
        }
    return true;
}

SphinxDecoder::~SphinxDecoder()
{
    Free();
}

void SphinxDecoder::Free()
{
    if (m_decoder)
        ps_free(m_decoder);
    m_decoder = nullptr;
    if (m_config)
        cmd_ln_free_r(m_config);
    m_config = nullptr;
    m_grammars.clear();
}

bool SphinxDecoder::Load(const std::string& folder, const std::string& extraWords, std::string& why,
                         bool wholeTimeLine)
{
    Free();
    if (!CheckModelFolder(folder, why))
        return false;
    const fs::path root(folder);
    const std::string hmm = (root / "en-us").string();
    const std::string lm = (root / "en-us.lm.bin").string();
    const std::string dict = (root / "cmudict-en-us.dict").string();
    // The decoder's own messages would fill the engine's standard output.
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                           "-samprate", "16000", "-logfn", "/dev/null", "-remove_silence",
                           wholeTimeLine ? "no" : "yes", nullptr);
    if (!m_config)
    {
        why = "the decoder's settings were refused";
        return false;
    }
    m_decoder = ps_init(m_config);
    if (!m_decoder)
    {
        cmd_ln_free_r(m_config);
        m_config = nullptr;
        why = "the decoder could not read the model in " + folder;
        return false;
    }
    std::istringstream lines(extraWords);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string word;
        if (!(fields >> word) || word[0] == '#')
            continue;
        std::string phones;
        std::string phone;
        while (fields >> phone)
            phones += (phones.empty() ? "" : " ") + phone;
        char* known = ps_lookup_word(m_decoder, word.c_str());
        const bool present = known != nullptr;
        ckd_free(known);
        if (present || phones.empty())
            continue;
        if (ps_add_word(m_decoder, word.c_str(), phones.c_str(), FALSE) < 0)
        {
            Print(PRINT_WARNING, "The word \"%s\" could not join the speech dictionary", word.c_str());
            PrintSphinxLocation(__LINE__);
        }
    }
    return true;
}

namespace
{
// What ps_set_jsgf_string does, less its leak: the library's 0.8 keeps the
// parsed grammar of every call.
bool SetGrammar(ps_decoder_t* decoder, const std::string& name, const std::string& grammar)
{
    jsgf_t* parsed = jsgf_parse_string(grammar.c_str(), nullptr);
    if (!parsed)
        return false;
    bool set = false;
    if (jsgf_rule_t* rule = jsgf_get_public_rule(parsed))
        if (fsg_model_t* fsg = jsgf_build_fsg(parsed, rule, ps_get_logmath(decoder),
                                              cmd_ln_float32_r(ps_get_config(decoder), "-lw")))
        {
            // The search keeps its own reference.
            set = ps_set_fsg(decoder, name.c_str(), fsg) == 0;
            fsg_model_free(fsg);
        }
    jsgf_grammar_free(parsed);
    return set;
}

// A hypothesis word as said: alternative pronunciations come back as
// "word(2)", lower case; empty for fillers ("<sil>", "[noise]").
std::string SpokenWord(std::string word)
{
    const size_t paren = word.find('(');
    if (paren != std::string::npos && paren > 0)
        word.resize(paren);
    if (word.empty() || word[0] == '<' || word[0] == '[')
        return std::string();
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}
} // namespace

bool SphinxDecoder::UseGrammar(const std::string& name, const std::string& grammar)
{
    const auto known = m_grammars.find(name);
    if (known == m_grammars.end() || known->second != grammar)
    {
        if (!SetGrammar(m_decoder, name, grammar))
        {
            m_grammars.erase(name);
            Print(PRINT_WARNING, "The speech grammar \"%s\" does not compile; the language model decodes instead",
                  name.c_str());
            PrintSphinxLocation(__LINE__);
            return false;
        }
        m_grammars[name] = grammar;
    }
    return ps_set_search(m_decoder, name.c_str()) == 0;
}

bool SphinxDecoder::ProcessUtterance(const std::vector<int16_t>& samples)
{
    if (ps_start_utt(m_decoder) < 0)
        return false;
    // In pieces, as a live stream: the decoder's running normalisation and
    // its silence removal hear far better so than over one whole block.
    for (size_t at = 0; at < samples.size(); at += kPieceSamples)
    {
        const size_t count = std::min(kPieceSamples, samples.size() - at);
        if (ps_process_raw(m_decoder, samples.data() + at, count, FALSE, FALSE) < 0)
        {
            ps_end_utt(m_decoder);
            return false;
        }
    }
    return ps_end_utt(m_decoder) >= 0;
}

bool SphinxDecoder::DecodeWords(const std::vector<int16_t>& samples, std::vector<TimedWord>& words)
{
    words.clear();
    // A stream of its own: segment times count from its start, not from the
    // first utterance the decoder heard.
    if (!m_decoder || ps_set_search(m_decoder, kLanguageModelSearch) != 0 || ps_start_stream(m_decoder) < 0 ||
        !ProcessUtterance(samples))
        return false;
    const double frameSeconds = 1.0 / std::max(1, static_cast<int>(cmd_ln_int32_r(m_config, "-frate")));
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment))
    {
        const std::string word = SpokenWord(ps_seg_word(segment) ? ps_seg_word(segment) : "");
        if (word.empty())
            continue;
        int first = 0;
        int last = 0;
        ps_seg_frames(segment, &first, &last);
        words.push_back({word, first * frameSeconds, (last + 1) * frameSeconds});
    }
    return true;
}

bool SphinxDecoder::Decode(const std::vector<int16_t>& samples, const std::string& name, const std::string& grammar,
                           std::string& text)
{
    text.clear();
    if (!m_decoder)
        return false;
    if (grammar.empty() || name.empty() || name == kLanguageModelSearch || !UseGrammar(name, grammar))
        if (ps_set_search(m_decoder, kLanguageModelSearch) != 0)
            return false;
    if (!ProcessUtterance(samples))
        return false;
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(m_decoder, &score);
    if (!hypothesis)
        return true;
    std::istringstream in(hypothesis);
    std::string word;
    while (in >> word)
    {
        const std::string spoken = SpokenWord(word);
        if (!spoken.empty())
            text += (text.empty() ? "" : " ") + spoken;
    }
    return true;
}
} // namespace Speech
