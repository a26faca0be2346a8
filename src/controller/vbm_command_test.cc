/*
 * Checks that a command built from pieces gives both the expected display line and the expected
 * argument vector. Table rows list literal and value pieces; build() feeds them to a VBM_COMMAND
 * in order, and the parameterised test compares both results. Two tests at the end cover what the
 * table does not: numbers, and reading the arguments before the command is complete.
 */
#include "controller/vbm_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One piece of a command: literal text of the wrapper's own, or a value.
struct PIECE {
    bool is_value;
    std::string text;
};
// T and V only set the flag that decides which method build() calls; the same string can give
// different arguments through each.
PIECE T(const std::string& s) {
    return {false, s};
}
PIECE V(const std::string& s) {
    return {true, s};
}

struct COMMAND_CASE {
    const char* name;
    std::vector<PIECE> pieces;
    std::string line;
    std::vector<std::string> args;  // after "VBoxManage", "-q"
};

// Quote and word state carries over from one piece to the next, so the pieces must go into one
// object in their order.
VBM_COMMAND build(const std::vector<PIECE>& pieces) {
    VBM_COMMAND cmd;
    for (const PIECE& p : pieces) {
        if (p.is_value) {
            cmd.value(p.text);
        } else {
            cmd.text(p.text);
        }
    }
    return cmd;
}

// Takes its argument by value, so the row's own vector stays as it is while the two leading
// entries are put in front.
std::vector<std::string> with_tool(std::vector<std::string> args) {
    args.insert(args.begin(), {"VBoxManage", "-q"});
    return args;
}

// In the row with quotes and ";", the literal opens a quote, the value is added unread, and the
// next literal closes the quote and ends the argument. The line then looks like several commands
// while the vector holds one argument. An empty value gives an argument only inside quotes, since
// the quotes are what begin it.
const COMMAND_CASE CASES[] = {
    {"quoted name",
     {T("controlvm \""), V("vm one"), T("\" pause")},
     "VBoxManage -q controlvm \"vm one\" pause",
     {"controlvm", "vm one", "pause"}},
    {"trailing blank", {T("list hostinfo ")}, "VBoxManage -q list hostinfo ", {"list", "hostinfo"}},
    {"several blanks and a tab",
     {T("list  \t extpacks")},
     "VBoxManage -q list  \t extpacks",
     {"list", "extpacks"}},
    {"empty quotes",
     {T("internalcommands sethduuid \""), V("a.vdi"), T("\" --setuuid \"\" ")},
     "VBoxManage -q internalcommands sethduuid \"a.vdi\" --setuuid \"\" ",
     {"internalcommands", "sethduuid", "a.vdi", "--setuuid", ""}},
    {"empty value in quotes",
     {T("modifyvm \""), V("x"), T("\" --description \""), V(""), T("\" ")},
     "VBoxManage -q modifyvm \"x\" --description \"\" ",
     {"modifyvm", "x", "--description", ""}},
    {"empty value outside quotes",
     {T("showvminfo "), V(""), T(" --machinereadable")},
     "VBoxManage -q showvminfo  --machinereadable",
     {"showvminfo", "--machinereadable"}},
    {"value with blanks unquoted",
     {T("storageattach "), V("a b  c"), T(" --port 0")},
     "VBoxManage -q storageattach a b  c --port 0",
     {"storageattach", "a b  c", "--port", "0"}},
    {"value with quotes and ;",
     {T("modifyvm \""), V("x"), T("\" --ostype \""), V("Linux\"; touch /tmp/x; \""), T("\" ")},
     "VBoxManage -q modifyvm \"x\" --ostype \"Linux\"; touch /tmp/x; \"\" ",
     {"modifyvm", "x", "--ostype", "Linux\"; touch /tmp/x; \""}},
    {"command substitution and backquotes",
     {T("showvminfo \""), V("$(id)"), T("\" "), V("`id`")},
     "VBoxManage -q showvminfo \"$(id)\" `id`",
     {"showvminfo", "$(id)", "`id`"}},
    {"backslashes and newline",
     {T("modifyvm \""), V("C:\\VMs\\a\\"), T("\" --description \""), V("two\nlines"), T("\"")},
     "VBoxManage -q modifyvm \"C:\\VMs\\a\\\" --description \"two\nlines\"",
     {"modifyvm", "C:\\VMs\\a\\", "--description", "two\nlines"}},
    {"value joined to literal text",
     {T("bandwidthctl \""), V("vm"), T("\" add \""), V("vm"), T("_net\" --type network --limit "),
      V("0"), T("k ")},
     "VBoxManage -q bandwidthctl \"vm\" add \"vm_net\" --type network --limit 0k ",
     {"bandwidthctl", "vm", "add", "vm_net", "--type", "network", "--limit", "0k"}},
    {"literal inside a word",
     {T("modifyvm x --natpf1 \"rule,tcp,127.0.0.1,"), V("8080"), T(",,80\"")},
     "VBoxManage -q modifyvm x --natpf1 \"rule,tcp,127.0.0.1,8080,,80\"",
     {"modifyvm", "x", "--natpf1", "rule,tcp,127.0.0.1,8080,,80"}},
    {"no pieces", {}, "VBoxManage -q ", {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// COMMAND_CASE. Without it a failure would print the struct as raw bytes.
void PrintTo(const COMMAND_CASE& c, std::ostream* os) {
    *os << c.name;
}

class CommandCases : public ::testing::TestWithParam<COMMAND_CASE> {};

TEST_P(CommandCases, LineAndArgs) {
    const COMMAND_CASE& c = GetParam();
    VBM_COMMAND cmd = build(c.pieces);
    // Both are needed: the line alone cannot show where an unquoted value such as "a b  c" begins
    // and ends as an argument.
    EXPECT_EQ(cmd.line(), c.line);
    EXPECT_EQ(cmd.args(), with_tool(c.args));
}

INSTANTIATE_TEST_SUITE_P(Table, CommandCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<COMMAND_CASE>& info) {
                             // Test names may not hold blanks or punctuation, so "empty quotes"
                             // becomes "empty_quotes". Names must stay distinct after this change.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             std::string name;
                             for (const char* p = info.param.name; *p; p++)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The constructor's literal leaves a quote open, and the text after the value closes it. No blank
// follows 100, so args() has to add it from the unfinished word.
TEST(VbmCommand, NumberIsDecimalLiteral) {
    VBM_COMMAND cmd("controlvm \"");
    cmd.value("vm").text("\" cpuexecutioncap ").number(-42).text(" ").number(100);
    EXPECT_EQ(cmd.line(), "VBoxManage -q controlvm \"vm\" cpuexecutioncap -42 100");
    EXPECT_EQ(cmd.args(), with_tool({"controlvm", "vm", "cpuexecutioncap", "-42", "100"}));
}

// Reading args() in the middle of building must not end the current word.
TEST(VbmCommand, ArgsDoesNotDisturbBuilding) {
    VBM_COMMAND cmd("snapshot \"");
    cmd.value("vm");
    EXPECT_EQ(cmd.args(), with_tool({"snapshot", "vm"}));
    // The quote is still open here, so "_x" extends "vm" to "vm_x"; had args() ended the word,
    // "_x" would be an argument of its own.
    cmd.text("_x\" list");
    EXPECT_EQ(cmd.args(), with_tool({"snapshot", "vm_x", "list"}));
}

}  // namespace
