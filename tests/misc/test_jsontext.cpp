// JSON text parsed the one way: comments kept or dropped, nesting refused
// past the limit, and nothing thrown whatever the text.

#include <gtest/gtest.h>

#include <string>

#include <json/writer.h>

#include "misc/jsontext.h"

namespace
{
std::string Written(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}
} // namespace

TEST(JsonText, CommentsAreKeptOrDropped)
{
    const std::string text = "{\"a\": 1 // one\n}";
    Json::Value kept;
    ASSERT_TRUE(ParseJson(text, kept));
    EXPECT_NE(Written(kept).find("// one"), std::string::npos) << Written(kept);
    Json::Value dropped;
    ASSERT_TRUE(ParseJson(text, dropped, nullptr, JsonComments::Dropped));
    EXPECT_EQ(Written(dropped), "{\"a\":1}");
}

TEST(JsonText, TextThatIsNotJsonOrNestsTooDeepIsRefused)
{
    struct Case
    {
        std::string text;
        int depthLimit;
        bool parses;
    } cases[] = {
        {"[[[1]]]", 4, true},
        {"[[[1]]]", 3, false},
        {std::string(5000, '['), k_jsonDepthLimit, false},
        {"{\"a\": [1, 2", k_jsonDepthLimit, false},
        {"", k_jsonDepthLimit, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 20) + " at most " + std::to_string(c.depthLimit));
        Json::Value value(7);
        std::string errors = "before";
        EXPECT_EQ(ParseJson(c.text, value, &errors, JsonComments::Kept, c.depthLimit), c.parses);
        if (c.parses)
        {
            EXPECT_EQ(errors, "");
            EXPECT_EQ(value[0][0][0].asInt(), 1);
        }
        else
        {
            EXPECT_NE(errors, "");
            EXPECT_TRUE(value.isNull());
        }
    }
}
