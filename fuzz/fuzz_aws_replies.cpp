// Cloud service replies: the first piece goes through the ListObjectsV2 page
// parser, the second through the DescribeInstances page parser, the third
// through the error-document parser (XML or JSON).
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/aws/ec2client.h"
#include "platform/s3/s3client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    const auto piece = [&](size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };
    std::vector<S3::ObjectEntry> objects;
    std::string token;
    if (S3::ParseListObjectsPage(piece(0), objects, token))
        for (const S3::ObjectEntry& entry : objects)
            if (entry.key.empty())
                __builtin_trap();
    std::vector<CloudApi::InstanceEntry> instances;
    if (CloudApi::ParseDescribeInstancesPage(piece(1), instances, token))
        for (const CloudApi::InstanceEntry& entry : instances)
            if (entry.instanceId.empty())
                __builtin_trap();
    std::string name, message;
    if (S3::ParseErrorDocument(piece(2), name, message) && name.empty())
        __builtin_trap();
    return 0;
}
