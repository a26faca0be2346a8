/*
 * Checks how a result code is read from VBoxManage's text and how the exit status then adds to it.
 * Tables of texts feed parameterised tests: one hand-made set for the parsing rules, one of longer
 * real messages, one of files read from a transcript directory when the test runs, and one that
 * pairs a text with an exit status. The rows hold all the expectations, so a new case is usually
 * one more row. Each row's name or file name also becomes part of its test's name, through one
 * shared helper, and so must stay unique within its table.
 */
#include "controller/vbm_result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// One text and the code it must give. Two tables use this type, each with a fixture of its own, so
// a row added to one is not run by the other.
struct RESULT_CASE {
    // Shown when the row fails and turned into the test's name by test_name, so it may hold spaces
    // and punctuation.
    const char* name;
    // The tool's text as a whole, not one line: it may hold several lines, and the last may lack
    // its newline, which the parser accepts.
    std::string output;
    // The 32-bit status as a signed int, hence the casts in the rows: 0x80bb0001 is above the
    // largest int and becomes -2135228415. 0 means that no code was found.
    int code;
};

// E is the prefix of the tool's own error lines.
#define E "VBoxManage: error: "

// The parser first keeps only the error lines and then searches those. In "digits end at the
// line's end" the second line, "0005)", has no prefix and is dropped, so the digits stop at 8008.
// In "error word inside a line" the tool's name ends at the blank after "x", where ": error:" does
// not follow, so the line is data and gives 0. In the echoed description the name ends at "=" in
// the same way.
const RESULT_CASE CASES[] = {
    {"empty", "", 0},
    {"no code", "Waiting for VM \"x\" to power on...\nVM \"x\" has been successfully started.\n",
     0},
    {"upper case", E "Code E_OUTOFMEMORY (0x8007000E) - Out of memory\n",
     static_cast<int>(0x8007000Eu)},
    {"lower case", E "Details: code VBOX_E_INVALID_OBJECT_STATE (0x80bb0007), component",
     VBOX_E_SESSION_LOCKED},
    {"first wins", E "a (0x80bb0001)\n" E "b (0x80bb0007)", static_cast<int>(0x80bb0001u)},
    {"first wins in a line", E "a (0x80bb0001) b (0x80bb0007)", static_cast<int>(0x80bb0001u)},
    {"at the very end", E "error (0x", 0},
    {"no digits", E "error (0x)", 0},
    {"not a digit after", E "error (0xzz)", 0},
    {"no closing parenthesis", E "error (0x80080005", VBOX_E_SERVICE_UNREACHABLE},
    {"digits end at the line's end", E "error (0x8008\n0005)", 0x8008},
    {"digits end at non-digit", E "error (0x1f,2)", 0x1f},
    {"small positive", E "exit code 1 (0x1).", 1},
    {"0x without parenthesis", E "value 0x80bb0007 here", 0},
    {"windows tool name", "VBoxManage.exe: error: Code E_FAIL (0x80004005) - Unspecified error",
     static_cast<int>(0x80004005u)},
    {"old ERROR line and bare Details",
     "ERROR: Cannot register the hard disk\n"
     "Details: code NS_ERROR_INVALID_ARG (0x80070057), component VirtualBox\n",
     static_cast<int>(0x80070057u)},
    {"bare Code line", "Code E_FAIL (0x80004005) - Unspecified error\n",
     static_cast<int>(0x80004005u)},
    {"rpc overrides code", E "Code X (0x80004005) RPC_S_SERVER_UNAVAILABLE",
     VBOX_E_RPC_UNAVAILABLE},
    {"rpc without code", E "RPC_S_SERVER_UNAVAILABLE", VBOX_E_RPC_UNAVAILABLE},
    {"call failed overrides code",
     E "Failed to take snapshot (0x80004005)\n" E "Details: code NS_ERROR_CALL_FAILED (0x800706be)",
     VBOX_E_CALL_FAILED},
    {"rpc before call failed", E "NS_ERROR_CALL_FAILED RPC_S_SERVER_UNAVAILABLE",
     VBOX_E_RPC_UNAVAILABLE},
    // Data the tool echoes is never its result: a result name with a code in
    // it becomes the VM's description and is printed by every poll.
    {"echoed description", "name=\"velto_1\"\ndescription=\"wu_7 (0x1f)\"\nVMState=\"running\"\n",
     0},
    {"echoed description with an error word",
     "description=\"x: error: (0x1f) RPC_S_SERVER_UNAVAILABLE NS_ERROR_CALL_FAILED\"\n", 0},
    {"echoed snapshot name",
     "   Name: velto_1 (0x1f) (UUID: 31863d6f-8d58-4d58-aa2e-01aed147602c) *\n", 0},
    {"echoed name in list vms", "\"velto_a (0x1f)\" {a89dbdb0-3d0f-4b4c-8228-70f4d7e1c724}\n", 0},
    {"echoed data, then an error",
     "description=\"(0x1f)\"\n" E "Invalid machine state: PoweredOff\n" E
     "Details: code VBOX_E_INVALID_VM_STATE (0x80bb0002), component ConsoleWrap\n",
     static_cast<int>(0x80bb0002u)},
    {"error word inside a line", "x VBoxManage: error: (0x1f)", 0},
};

// GoogleTest finds this overload through the argument's type and uses it in failure messages;
// without it a struct like this one is printed as raw bytes. It serves both tables of this type.
void PrintTo(const RESULT_CASE& c, std::ostream* os) {
    *os << c.name;
}

// An empty fixture that ties the test below to the table given when it is instantiated.
class ResultCases : public ::testing::TestWithParam<RESULT_CASE> {};

// Runs once for each row. The order of the checks matters for rows that hold more than one sign of
// failure: the RPC name is looked for first, then the failed call, and only then the first number.
TEST_P(ResultCases, Code) {
    EXPECT_EQ(vbm_result_code(GetParam().output), GetParam().code);
}

// Makes a valid test name from free text, as GoogleTest takes only letters, digits and underscores
// there. "no code, status 0" becomes "no_code__status_0". Names that differ only in punctuation,
// such as "a b" and "a-b", would come out the same, and GoogleTest refuses duplicates.
std::string test_name(const char* text) {
    std::string name;
    // The cast is needed because isalnum is undefined for a negative value, which a plain char
    // outside ASCII can have.
    for (const char* p = text; *p; p++) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ResultCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<RESULT_CASE>& info) {
                             // Without this the tests would be numbered by position, and a row
                             // inserted in the middle would rename those after it.
                             return test_name(info.param.name);
                         });

// Traces and error reports print codes as signed decimals, so these are the numbers to look for
// there. For example, 0x80BB0007 is 2159738887 unsigned; less 4294967296 that gives -2135228409.
TEST(VbmResult, SpecialCodesInDecimal) {
    EXPECT_EQ(VBOX_E_SESSION_LOCKED, -2135228409);
    EXPECT_EQ(VBOX_E_SERVICE_UNREACHABLE, -2146959355);
    EXPECT_EQ(VBOX_E_SERVICE_NOT_REGISTERED, -2147221164);
    EXPECT_EQ(VBOX_E_RPC_UNAVAILABLE, -2147023174);
    EXPECT_EQ(VBOX_E_CALL_FAILED, -2147023170);
}

// Each platform's code for a service that cannot be reached, and for one
// that died, gets the same treatment.
TEST(VbmResult, ServiceCodesOfBothPlatforms) {
    EXPECT_TRUE(vbm_service_unreachable(VBOX_E_SERVICE_UNREACHABLE));
    EXPECT_TRUE(vbm_service_unreachable(VBOX_E_SERVICE_NOT_REGISTERED));
    // A locked session is retried as well, but it is no service failure: it must stay out of this
    // group, as its note to the user is a different one.
    EXPECT_FALSE(vbm_service_unreachable(VBOX_E_SESSION_LOCKED));
    EXPECT_TRUE(vbm_service_died(VBOX_E_RPC_UNAVAILABLE));
    EXPECT_TRUE(vbm_service_died(VBOX_E_CALL_FAILED));
    // A service that never registered was not reached at all, so it belongs to the first group and
    // not to this one.
    EXPECT_FALSE(vbm_service_died(VBOX_E_SERVICE_NOT_REGISTERED));
}

// One finished run: its text, its exit status and whether the caller lets that status count.
struct RUN_CASE {
    const char* name;
    std::string output;
    // Only a value above 0 can turn a run without a code into a failure, so 0 and the -1 of an
    // unknown status have the same effect.
    int exit_status;
    // When false, the text alone decides, whatever the status is.
    bool exit_status_counts;
    // Either the code from the text or VBM_FAILED_WITHOUT_CODE, never the exit status itself: the
    // killed run has status 137 but does not give 137.
    int result;
};

// The status is looked at only after the text has given 0. So "a code with status 0" still fails
// with 0x80004005, while in "echoed code, status 1, counted" the 0x1f stands on a data line, the
// text gives 0, and the status then makes the run a failure.
const RUN_CASE RUNS[] = {
    {"no code, status 1, counted", E "Machine 'velto_1' is not currently running.\n", 1, true,
     VBM_FAILED_WITHOUT_CODE},
    {"no code, status 1, not counted", "This machine does not have any snapshots\n", 1, false, 0},
    {"no code, status 0", "", 0, true, 0},
    {"no code, status not known", "", -1, true, 0},
    {"no code, killed by a signal", "0%...10%...", 128 + 9, true, VBM_FAILED_WITHOUT_CODE},
    {"the code wins over the status", E "Details: code E_FAIL (0x80004005)", 1, true,
     static_cast<int>(0x80004005u)},
    {"a code with status 0", E "Details: code E_FAIL (0x80004005)", 0, true,
     static_cast<int>(0x80004005u)},
    {"echoed code, status 1, counted", "description=\"(0x1f)\"\n", 1, true,
     VBM_FAILED_WITHOUT_CODE},
};

// Chosen by the row's type, so it stands beside the overload for RESULT_CASE without a clash.
void PrintTo(const RUN_CASE& c, std::ostream* os) {
    *os << c.name;
}

class RunCases : public ::testing::TestWithParam<RUN_CASE> {};

// Calls the function that combines both sources, whereas the other tables test the reading of the
// text alone.
TEST_P(RunCases, Result) {
    const RUN_CASE& c = GetParam();
    EXPECT_EQ(vbm_run_result(c.output, c.exit_status, c.exit_status_counts), c.result);
}

// Error blocks the real tool printed.
struct TRANSCRIPT_CASE {
    // A name within the transcript directory; it is also the source of the test's name.
    const char* file;
    int code;
};

// The rows that expect 0 are ordinary answers of the tool: they guard against taking normal output
// for a failure.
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

// Failure texts of the real tool, as printed (names and paths replaced by
// this project's own): each must still give its code once only the tool's
// own error lines count.
const RESULT_CASE REAL_TEXTS[] = {
    {"linux service not registered",
     "VBoxManage: error: Failed to create the VirtualBox object!\n"
     "VBoxManage: error: Code NS_ERROR_FACTORY_NOT_REGISTERED (0x80040154) - Class not registered "
     "(extended info not available)\n"
     "VBoxManage: error: Most likely, the VirtualBox COM server is not running or failed to "
     "start.\n",
     VBOX_E_SERVICE_NOT_REGISTERED},
    {"linux broken settings file",
     "VBoxManage: error: Failed to create the VirtualBox object!\n"
     "VBoxManage: error: Premature end of data in tag VirtualBox line 8.\n"
     "VBoxManage: error: Location: '//.VirtualBox/VirtualBox.xml', line 69 (8), column 127.\n"
     "VBoxManage: error: /build/virtualbox/src/VirtualBox-4.3.20/src/VBox/Main/src-server/"
     "VirtualBoxImpl.cpp[534] (nsresult VirtualBox::init())\n"
     "VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), component VirtualBox, "
     "interface IVirtualBox\n",
     static_cast<int>(0x80004005u)},
    {"windows no interface",
     "VBoxManage.exe: error: Failed to create the VirtualBox object!\n"
     "VBoxManage.exe: error: Code E_NOINTERFACE (0x80004002) - No such interface supported "
     "(extended info not available)\n"
     "VBoxManage.exe: error: Most likely, the VirtualBox COM server is not running or failed to "
     "start.\n",
     static_cast<int>(0x80004002u)},
    {"windows rpc unavailable",
     "VBoxManage.exe: error: Code RPC_S_SERVER_UNAVAILABLE (0x800706BA) - The RPC server is "
     "unavailable. (extended info not available)\n"
     "VBoxManage.exe: error: Context: \"RTEXITCODE __cdecl handleSnapshot(struct HandlerArg *)\" "
     "at line 598 of file VBoxManageSnapshot.cpp\n",
     VBOX_E_RPC_UNAVAILABLE},
    {"linux call failed",
     "VBoxManage: error: Code NS_ERROR_CALL_FAILED (0x800706BE) - Call to remote object failed "
     "(extended info not available)\n",
     VBOX_E_CALL_FAILED},
    {"old version bare Context line",
     "VBoxManage: error: Could not find a registered machine named 'velto_7'\n"
     "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component "
     "VirtualBox, interface IVirtualBox, callee nsISupports\n"
     "Context: \"FindMachine(Bstr(VMNameOrUuid).raw(), machine.asOutParam())\" at line 2158 of "
     "file VBoxManageInfo.cpp\n",
     static_cast<int>(0x80bb0001u)},
    {"3.x ERROR form",
     "ERROR: Cannot register the hard disk '/mnt/velto/xp.vdi' with UUID "
     "{395ae4ae-8bf9-42e5-b82a-61af9f95fbf0} because a hard disk '/mnt/velto/xp.vdi' with UUID "
     "{395ae4ae-8bf9-42e5-b82a-61af9f95fbf0} already exists in the media registry "
     "('/home/velto/.VirtualBox/VirtualBox.xml')\n"
     "Details: code NS_ERROR_INVALID_ARG (0x80070057), component VirtualBox, interface "
     "IVirtualBox, callee nsISupports\n",
     static_cast<int>(0x80070057u)},
    {"progress failure",
     "0%...\n"
     "Progress state: E_FAIL\n"
     "VBoxManage.exe: error: Snapshot operation failed\n"
     "VBoxManage.exe: error: Code E_FAIL (0x80004005) - Unspecified error (extended info not "
     "available)\n"
     "VBoxManage.exe: error: Context: \"int __cdecl handleSnapshot(struct HandlerArg *)\" at line "
     "431 of file VBoxManageSnapshot.cpp\n",
     static_cast<int>(0x80004005u)},
    {"progress failure of createhd",
     "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...\n"
     "Progress state: NS_ERROR_INVALID_ARG\n"
     "VBoxManage: error: Failed to create medium\n"
     "VBoxManage: error: Cannot register the hard disk '/home/velto/disk.vdi' "
     "{5cf19295-c49b-4b1f-a52b-f67c1842a629} because a hard disk '/home/velto/disk.vdi' with "
     "UUID {de059dcd-5817-413b-ac77-f1404b290d63} already exists\n"
     "VBoxManage: error: Details: code NS_ERROR_INVALID_ARG (0x80070057), component "
     "VirtualBoxWrap, interface IVirtua\n",
     static_cast<int>(0x80070057u)},
    {"startvm with its first line",
     "Waiting for VM \"velto_1\" to power on...\n"
     "VBoxManage: error: UUID {d85060ec-a1e3-4f74-8fbb-af6e5eb7f25f} of the medium "
     "'/home/velto/disk.vmdk' does not match the value {1f88b07b-d3d5-4eb5-b591-9cd530f73e93} "
     "stored in the media registry ('/home/velto/.config/VirtualBox/VirtualBox.xml')\n"
     "VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), component MediumWrap, "
     "interface IMedium\n",
     static_cast<int>(0x80004005u)},
    {"startvm terminated, linux",
     "Waiting for VM \"velto_1\" to power on...\n"
     "VBoxManage: error: The virtual machine 'velto_1' has terminated unexpectedly during "
     "startup with exit code 1\n"
     "VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), component Machine, "
     "interface IMachine\n",
     static_cast<int>(0x80004005u)},
    {"missing medium, old bare Context",
     "VBoxManage: error: Could not find file for the medium '/usr/share/virtualbox/"
     "VBoxGuestAdditions.iso' (VERR_FILE_NOT_FOUND)\n"
     "VBoxManage: error: Details: code VBOX_E_FILE_ERROR (0x80bb0004), component Medium, "
     "interface IMedium, callee nsISupports\n"
     "Context: \"OpenMedium(Bstr(pszFilenameOrUuid).raw(), enmDevType, AccessMode_ReadWrite, "
     "fForceNewUuidOnOpen, pMedium.asOutParam())\" at line 210 of file VBoxManageDisk.cpp\n"
     "VBoxManage: error: Invalid UUID or filename \"/usr/share/virtualbox/"
     "VBoxGuestAdditions.iso\"\n",
     static_cast<int>(0x80bb0004u)},
    {"wrong state",
     "VBoxManage: error: Invalid machine state: Paused\n"
     "VBoxManage: error: Details: code VBOX_E_INVALID_VM_STATE (0x80bb0002), component "
     "ConsoleWrap, interface IConsole, callee nsISupports\n"
     "VBoxManage: error: Context: \"PowerButton()\" at line 285 of file VBoxManageControlVM.cpp\n",
     static_cast<int>(0x80bb0002u)},
    {"not currently running", "VBoxManage: error: Machine 'velto_1' is not currently running.\n",
     0},
    {"no snapshots", "This machine does not have any snapshots\n", 0},
    {"snapshot taken",
     "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n"
     "Snapshot taken. UUID: f1641156-7c15-4a98-9b5a-9567718e4d46\n",
     0},
};

// Has the same row type as ResultCases but is a separate fixture, so that each table's tests are
// listed and can be filtered apart.
class RealTextCases : public ::testing::TestWithParam<RESULT_CASE> {};

TEST_P(RealTextCases, Code) {
    EXPECT_EQ(vbm_result_code(GetParam().output), GetParam().code);
}

// The fixture and the table meet only here; rows of a table that is not instantiated would never
// run.
INSTANTIATE_TEST_SUITE_P(RealTexts, RealTextCases, ::testing::ValuesIn(REAL_TEXTS),
                         [](const ::testing::TestParamInfo<RESULT_CASE>& info) {
                             return test_name(info.param.name);
                         });

void PrintTo(const TRANSCRIPT_CASE& c, std::ostream* os) {
    *os << c.file;
}

class TranscriptCases : public ::testing::TestWithParam<TRANSCRIPT_CASE> {};

TEST_P(TranscriptCases, Code) {
    // Binary mode keeps line ends as they are stored, so the parser sees the bytes of the file
    // unchanged.
    std::ifstream in(std::string(TESSARON_TRANSCRIPTS) + "/" + GetParam().file, std::ios::binary);
    // Ends this test at once and names the file, since a missing transcript would otherwise look
    // like a wrong code.
    ASSERT_TRUE(in) << GetParam().file;
    std::stringstream text;
    text << in.rdbuf();
    // Empty text gives code 0, so without this check an empty file would pass for the rows that
    // expect 0.
    ASSERT_FALSE(text.str().empty());
    EXPECT_EQ(vbm_result_code(text.str()), GetParam().code);
}

// The prefix "Table" is used for ResultCases too. That is no clash, because the fixture's name is
// part of the full test name.
INSTANTIATE_TEST_SUITE_P(Table, RunCases, ::testing::ValuesIn(RUNS),
                         [](const ::testing::TestParamInfo<RUN_CASE>& info) {
                             return test_name(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptCases, ::testing::ValuesIn(TRANSCRIPTS),
                         [](const ::testing::TestParamInfo<TRANSCRIPT_CASE>& info) {
                             // Dots are not allowed in test names either: "version_7.2.20.txt"
                             // becomes "version_7_2_20_txt".
                             return test_name(info.param.file);
                         });

}  // namespace
