// Test helper: the texts of the log_msg lines a piece of code writes to
// standard error, without their date, time and process-id prefix.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> log_texts(const std::function<void()>& body) {
    testing::internal::CaptureStderr();
    body();
    std::istringstream lines(testing::internal::GetCapturedStderr());
    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line);) {
        size_t start = line.find("): ");
        texts.push_back(start == std::string::npos ? line : line.substr(start + 3));
    }
    return texts;
}
