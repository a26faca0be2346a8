/*
 * Checks how a result code is read out of VBoxManage text, first on short made-up strings and then
 * on whole transcripts. Both tables drive parameterised tests that pass the text to
 * vbm_result_code and compare the signed int it returns. The transcripts are loaded from a
 * directory given by a macro at build time. The two suites share one helper that turns a row's
 * label into a valid test name.
 */
#include "controller/vbm_result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct RESULT_CASE {
    const char* name;
    std::string output;
    int code;
};

// The rows without any digit after "(0x" expect 0, the same as text without a code, so a cut-off
// message reads as success. "(0x1f,2)" stops at the comma and gives 31.
const RESULT_CASE CASES[] = {
    {"empty", "", 0},
    {"no code", "Waiting for VM \"x\" to power on...\nVM \"x\" has been successfully started.\n",
     0},
    {"upper case", "error: Code E_OUTOFMEMORY (0x8007000E) - Out of memory\n",
     static_cast<int>(0x8007000Eu)},
    {"lower case", "Details: code VBOX_E_INVALID_OBJECT_STATE (0x80bb0007), component",
     VBOX_E_SESSION_LOCKED},
    {"first wins", "a (0x80bb0001) b (0x80bb0007)", static_cast<int>(0x80bb0001u)},
    {"at the very end", "error (0x", 0},
    {"no digits", "error (0x)", 0},
    {"not a digit after", "error (0xzz)", 0},
    {"no closing parenthesis", "error (0x80080005", VBOX_E_SERVICE_UNREACHABLE},
    {"digits end at non-digit", "error (0x1f,2)", 0x1f},
    {"small positive", "exit code 1 (0x1).", 1},
    {"0x without parenthesis", "value 0x80bb0007 here", 0},
    {"rpc overrides code", "Code X (0x80004005) RPC_S_SERVER_UNAVAILABLE", VBOX_E_RPC_UNAVAILABLE},
    {"rpc without code", "RPC_S_SERVER_UNAVAILABLE", VBOX_E_RPC_UNAVAILABLE},
};

void PrintTo(const RESULT_CASE& c, std::ostream* os) {
    *os << c.name;
}

class ResultCases : public ::testing::TestWithParam<RESULT_CASE> {};

TEST_P(ResultCases, Code) {
    EXPECT_EQ(vbm_result_code(GetParam().output), GetParam().code);
}

// Labels that differ only in punctuation would end up as the same name, which gtest rejects. The
// cast is needed because isalnum is undefined for negative char values.
std::string test_name(const char* text) {
    std::string name;
    for (const char* p = text; *p; p++) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ResultCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<RESULT_CASE>& info) {
                             return test_name(info.param.name);
                         });

// Trace records and error reports print codes in decimal, so this ties those numbers to the
// hexadecimal constants.
TEST(VbmResult, SpecialCodesInDecimal) {
    EXPECT_EQ(VBOX_E_SESSION_LOCKED, -2135228409);
    EXPECT_EQ(VBOX_E_SERVICE_UNREACHABLE, -2146959355);
    EXPECT_EQ(VBOX_E_RPC_UNAVAILABLE, -2147023174);
}

// Error blocks the real tool printed.
struct TRANSCRIPT_CASE {
    const char* file;
    int code;
};

const TRANSCRIPT_CASE TRANSCRIPTS[] = {
    {"error_session_locked_4.3.txt", VBOX_E_SESSION_LOCKED},
    {"error_service_unreachable_windows.txt", VBOX_E_SERVICE_UNREACHABLE},
    {"error_object_not_found_7.0.txt", static_cast<int>(0x80bb0001u)},
    {"error_vtx_disabled_5.2.txt", static_cast<int>(0x80004005u)},
    // The message's own "(0x1)" comes before the Details code and wins.
    {"error_startvm_exit_code_5.1.txt", 1},
    {"version_7.2.20.txt", 0},
    {"list_hostinfo_7.2.20.txt", 0},
};

void PrintTo(const TRANSCRIPT_CASE& c, std::ostream* os) {
    *os << c.file;
}

class TranscriptCases : public ::testing::TestWithParam<TRANSCRIPT_CASE> {};

TEST_P(TranscriptCases, Code) {
    // Binary mode keeps the line endings as they are in the file.
    std::ifstream in(std::string(TESSARON_TRANSCRIPTS) + "/" + GetParam().file, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().file;
    std::stringstream text;
    text << in.rdbuf();
    // An empty file would give 0 and let the rows that expect success pass without testing
    // anything.
    ASSERT_FALSE(text.str().empty());
    EXPECT_EQ(vbm_result_code(text.str()), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptCases, ::testing::ValuesIn(TRANSCRIPTS),
                         [](const ::testing::TestParamInfo<TRANSCRIPT_CASE>& info) {
                             // Dots are not allowed in test names, so "version_7.2.20.txt" becomes
                             // "version_7_2_20_txt".
                             return test_name(info.param.file);
                         });

}  // namespace
