#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace Speech
{
// The rate the acoustic model was trained at; every recording is resampled
// to it.
constexpr int k_modelSampleRate = 16000;

// A word heard, with where it was said: seconds from the start of the
// samples decoded.
struct TimedWord
{
    std::string word;
    double start = 0.0;
    double end = 0.0;
};

// Spoken numbers as digits, the rest of the words as they are: "set opacity
// to one point five" -> "set opacity to 1.5", "twenty one" -> "21",
// "one two" -> "1 2".
ORV_API std::string WordsToDigits(const std::string& text);

// The files a model folder must hold (the layout of Debian's
// pocketsphinx-en-us): false with what is missing.
ORV_API bool CheckModelFolder(const std::string& folder, std::string& why);

// PocketSphinx over one model folder: whole utterances of 16 kHz samples,
// decoded with a JSGF grammar or, without one, the folder's language model.
// One thread at a time.
class ORV_API SphinxDecoder
{
public:
    SphinxDecoder() = default;
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    // The acoustic model, the dictionary and the language model; the words
    // of extraWords (dictionary lines: a word, then its phones) join the
    // dictionary. With wholeTimeLine the decoder keeps silence, so frame
    // times count from the first sample (for word times); commands drop it.
    // False with the reason.
    bool Load(const std::string& folder, const std::string& extraWords, std::string& why,
              bool wholeTimeLine = false);
    bool IsLoaded() const { return m_decoder != nullptr; }
    // grammar empty: the language model. A grammar that does not compile
    // (a word the dictionary lacks, a syntax error) is logged and the
    // language model decodes instead. The hypothesis, lower case, words
    // separated by one blank; false when the decoder failed.
    bool Decode(const std::vector<int16_t>& samples, const std::string& name, const std::string& grammar,
                std::string& text);
    // The words of one utterance with the language model, their times from
    // the decoder's frames (fillers and silence left out, alternative
    // pronunciations under their word); false when the decoder failed.
    bool DecodeWords(const std::vector<int16_t>& samples, std::vector<TimedWord>& words);
    void Free();

private:
    bool ProcessUtterance(const std::vector<int16_t>& samples);
    bool UseGrammar(const std::string& name, const std::string& grammar);

    ps_decoder_s* m_decoder = nullptr;
    cmd_ln_s* m_config = nullptr;
    // The grammars given to the decoder, by search name.
    std::map<std::string, std::string> m_grammars;
};
} // namespace Speech
