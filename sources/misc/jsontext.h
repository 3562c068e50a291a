#pragma once

#include <string>

#include <json/value.h>

#include "qxframework/qxexport.h"

// What becomes of the comments of a JSON text: kept with the values they
// stand by (and written again with them), or read past and dropped.
enum class JsonComments
{
    Kept,
    Dropped,
};

// The reader's own limit of nesting.
constexpr int k_jsonDepthLimit = 1000;

// Parses text as one JSON document. False, value null, when the text is not
// JSON or nests deeper than depthLimit levels (each array or object a level,
// and the value innermost: "[[1]]" takes 3); errors, when given, then say
// why in the reader's words. Never throws.
ORV_API bool ParseJson(const std::string& text, Json::Value& value, std::string* errors = nullptr,
                       JsonComments comments = JsonComments::Kept, int depthLimit = k_jsonDepthLimit);
