#pragma once

// A CIF 1.1 and PDBx/mmCIF tokenizer without a document tree. A reader
// registers a callback per wanted category; the callback pulls rows with
// ParseRow, values handed over as pointers into the input. Files that
// declare the PDBx layout get the fixed-width and skipping fast paths.

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

enum TokenKind
{
    TOKEN_START = 0,
    TOKEN_DATA_BLOCK,
    TOKEN_GLOBAL,
    TOKEN_LOOP,
    TOKEN_SAVE,
    TOKEN_STOP,
    TOKEN_TAG,
    TOKEN_VALUE,
    TOKEN_LEFT_BRACKET,
    TOKEN_RIGHT_BRACKET,
    TOKEN_END,
};

// The name of a token kind in error messages.
const char* TokenKindName(TokenKind kind);

// How a reader takes one column of a row. Values are not NUL-terminated.
struct ColumnSetter
{
    ColumnSetter(int32_t column_, std::function<void(const char*)> start)
        : column(column_), takesEnd(false), startCallback(std::move(start))
    {
    }
    ColumnSetter(int32_t column_, std::function<void(const char*, const char*)> range)
        : column(column_), takesEnd(true), rangeCallback(std::move(range))
    {
    }

    int32_t column;
    bool takesEnd;
    std::function<void(const char*)> startCallback;
    std::function<void(const char*, const char*)> rangeCallback;
};

class CifTokenizer
{
public:
    CifTokenizer();
    virtual ~CifTokenizer();

    // Dependencies must be registered first and delivered earlier in the
    // same data block.
    void RegisterCategory(const std::string& name, std::function<void()> callback,
                          const std::vector<std::string>& dependencies = {});
    // audit_conform and audit_syntax, which switch the PDBx fast paths on.
    void RegisterPdbxCategories();
    void AddFixedWidthCategory(const std::string& name);

    // Maps the file (UTF-8 path) read-only and parses it.
    void ParseFile(const std::string& path);
    // Parses a NUL-terminated buffer.
    void ParseBuffer(const char* buffer);

    // Column of the item in the current category, or -1 (a parse error when
    // required).
    int32_t GetColumn(const std::string& name, bool required);
    // Delivers the next row; false when the category has no more rows.
    bool ParseRow(std::vector<ColumnSetter>& setters);
    // Bytes from the buffer start to the lexer.
    uint64_t GetOffset() const { return static_cast<uint64_t>(position - bufferStart); }
    // "message near line N" (line 0: the current line).
    std::runtime_error Error(const std::string& message, uint64_t atLine = 0) const;

    bool IsPdbxStyling() const { return pdbxStyling; }
    // Offsets of the current fixed-width table, empty when read by tokens.
    const std::vector<int32_t>& GetColumnOffsets() const { return columnOffsets; }
    const std::string& GetBlockName() const { return blockName; }

protected:
    virtual void OnDataBlock(const std::string& name);
    virtual void OnSaveFrame(const std::string& name);
    virtual void OnGlobal();
    virtual void OnReset();
    virtual void OnParseFinished();

    void OnAuditConform();
    void OnAuditSyntax();
    // Both optional columns, or false when no table is being read.
    bool OptionalColumns(const char* first, const char* second, int32_t& firstColumn, int32_t& secondColumn);
    std::vector<int32_t> ComputeColumnOffsets();
    void SkipToNextKeyword(bool stopAtTags);

private:
    struct CategoryEntry
    {
        std::function<void()> callback;
        std::vector<std::string> dependencies;
    };
    struct DeferredCategory
    {
        const char* position;
        uint64_t line;
    };

    // Where the lexer stands, for reading ahead and coming back.
    struct LexerState
    {
        const char* position;
        uint64_t line;
        TokenKind kind;
        const char* tokenStart;
        const char* tokenEnd;
        const char* tokenInput;
        bool textField;
    };
    LexerState SaveLexer() const;
    void RestoreLexer(const LexerState& state);

    void Reset();
    void NextToken();
    void ParseBlocks(bool oneShot);
    // False when the caller in one-shot mode must return.
    bool ParseTable(bool oneShot);
    bool ParseItems(bool oneShot);
    void ParseDeferredCategories();
    void Deliver();
    bool Wanted(const std::string& name, bool oneShot, const char* at, uint64_t atLine);
    // Category and item of a tag in the current style.
    void SplitTag(const std::string& tag, std::string& categoryName, std::string& item) const;
    bool ParseFixedRow(std::vector<ColumnSetter>& setters);
    bool Aligned(const char* row, const std::vector<ColumnSetter>& setters) const;
    bool ParseTokenRow(std::vector<ColumnSetter>& setters);
    void SkipValues();
    bool IsKeyword() const;
    void ReadTextField();

    std::unordered_map<std::string, CategoryEntry> categories;
    std::vector<std::string> registrationOrder;
    bool parsing = false;
    bool pdbxStyling = false;
    const char* bufferStart = nullptr;
    std::string blockName;
    std::string category;
    std::string categoryAsWritten;
    std::vector<std::string> columnNames;
    std::vector<std::string> itemValues;
    bool inLoop = false;
    bool firstRow = false;
    std::vector<int32_t> columnOffsets;
    std::set<std::string> fixedWidth;
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, DeferredCategory> deferred;
    bool dotStyle = false;
    TokenKind kind = TOKEN_START;
    const char* tokenStart = nullptr;
    const char* tokenEnd = nullptr;
    // First byte of the current token in the input (a tag's '_').
    const char* tokenInput = nullptr;
    // The current value is a text field (its text is in the value buffer).
    bool textField = false;
    // Start of the current fixed-width row.
    const char* fixedRow = nullptr;
    std::string valueBuffer;
    uint64_t line = 1;
    const char* position = nullptr;
    bool recording = false;
};
