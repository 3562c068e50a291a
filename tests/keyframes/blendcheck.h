#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testsupport.h"

namespace KeyFrameTest
{
inline std::string OraclePath()
{
    return std::string(ORV_TEST_SOURCE_DIR) + "/blendoracle.py";
}

// One line of numbers per case from the python oracle.
inline std::vector<std::vector<double>> Oracle(const std::string& command, const std::vector<std::string>& cases)
{
    std::vector<std::string> args{command};
    args.insert(args.end(), cases.begin(), cases.end());
    const OrvTest::ProcessResult result =
        OrvTest::RunCommand("/usr/bin/python3 " + OrvTest::ShellQuote(OraclePath()) + [&] {
            std::string line;
            for (const std::string& a : args)
                line += " " + OrvTest::ShellQuote(a);
            return line;
        }());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::vector<double>> rows;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::vector<double> row;
        double v;
        while (words >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), cases.size()) << result.output;
    rows.resize(cases.size());
    return rows;
}

inline std::string Join(const float* v, int n, char sep = ',')
{
    std::ostringstream out;
    out.precision(9);
    for (int i = 0; i < n; ++i)
        out << (i ? std::string(1, sep) : std::string()) << v[i];
    return out.str();
}
} // namespace KeyFrameTest
