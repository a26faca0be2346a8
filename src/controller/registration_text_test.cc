#include "controller/registration_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/transcript.h"

namespace {

// showmediuminfo of a base disk that one VM and one of its snapshots use.
const char kDiskInUse[] =
    "UUID:           08b51f97-43b2-4b3b-964d-89c829988f19\n"
    "Parent UUID:    base\n"
    "State:          created\n"
    "Location:       D:\\VirtualBox_VMs\\win7x86-32bit\\win7x86\\win7x86.vdi\n"
    "In use by VMs:  win7x86 (UUID: 3338da73-9c7d-415d-b91d-a2046810f79b) [tmp (UUID: "
    "95beefd7-7132-496a-b89f-3c23e1b7688b)]\n"
    "Child UUIDs:    e33c82fb-8f81-4f65-a001-d3bc18569009\n";

// A disk without a user still counts as known: the two disk questions are answered independently.
const char kDiskUnused[] =
    "UUID:           08b51f97-43b2-4b3b-964d-89c829988f19\n"
    "State:          created\n"
    "Storage format: VDI\n";

// Has text in parentheses, but no "(UUID: ", so it also serves as a case without a user.
const char kMissingFile[] =
    "VBoxManage: error: Could not find file for the medium '/slot/vm_image.vdi' "
    "(VERR_FILE_NOT_FOUND)\n"
    "VBoxManage: error: Details: code VBOX_E_FILE_ERROR (0x80bb0004), component Medium, "
    "interface IMedium, callee nsISupports\n";

// Holds neither VBOX_E_ code; only the words "does not match the value" make this disk unknown.
const char kUuidMismatch[] =
    "VBoxManage: error: UUID {d85060ec-a1e3-4f74-8fbb-af6e5eb7f25f} of the medium "
    "'/slot/vm_image.vdi' does not match the value {1f88b07b-d3d5-4eb5-b591-9cd530f73e93} "
    "stored in the media registry ('/home/u/.config/VirtualBox/VirtualBox.xml')\n"
    "VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), component MediumWrap, "
    "interface IMedium\n";

TEST(RegistrationTextTest, VmInfoTellsUnknownFromNamed) {
    struct CASE {
        std::string output;
        std::string name;
        bool unknown;
        bool names;
    } cases[] = {
        {transcript("error_object_not_found_7.0.txt"), "al2023", true, false},
        {transcript("showvminfo_poweroff_3.1.2.txt"), "foo", false, true},
        {transcript("showvminfo_running_5.2_windows.txt"), "minikube", false, true},
        // A name is matched whole, inside its quotes.
        {transcript("showvminfo_running_5.2_windows.txt"), "mini", false, false},
        {"name=\"velto_abc\"\nostype=\"Linux26\"\n", "velto_ab", false, false},
        {"", "foo", false, false},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(vbox_vm_info_unknown(c.output), c.unknown) << c.output;
        EXPECT_EQ(vbox_vm_info_names(c.output, c.name), c.names) << c.name << "\n" << c.output;
    }
}

// Empty output counts as known because only an error text can say otherwise. The false rows cover
// the three texts the reader looks for.
TEST(RegistrationTextTest, DiskInfoKnownUnlessAnErrorText) {
    struct CASE {
        std::string output;
        bool known;
    } cases[] = {
        {kDiskInUse, true},
        {kDiskUnused, true},
        {"", true},
        {kMissingFile, false},
        {kUuidMismatch, false},
        {transcript("error_object_not_found_7.0.txt"), false},
    };
    for (const CASE& c : cases) EXPECT_EQ(vbox_disk_info_known(c.output), c.known) << c.output;
}

// In "(UUID: )" the closing parenthesis follows the marker at once, so a user is found with an
// empty UUID. That differs from finding none, where the result is false.
TEST(RegistrationTextTest, DiskUserIsTheFirstUuidInParentheses) {
    struct CASE {
        std::string output;
        bool found;
        std::string uuid;
    } cases[] = {
        // The VM comes first; the snapshot's UUID after it is not the user.
        {kDiskInUse, true, "3338da73-9c7d-415d-b91d-a2046810f79b"},
        // "UUID:" at the start of a line is the disk's own, not a user's.
        {kDiskUnused, false, "untouched"},
        {kMissingFile, false, "untouched"},
        {"In use by VMs:  vm (UUID: )\n", true, ""},
        // Cut off: the rest of the output.
        {"In use by VMs:  vm (UUID: 3338da73-9c7d", true, "3338da73-9c7d"},
    };
    for (const CASE& c : cases) {
        // Set afresh for each row, so a value left by an earlier row cannot satisfy a later one,
        // and a write on a false result shows up.
        std::string uuid = "untouched";
        EXPECT_EQ(vbox_disk_info_user(c.output, uuid), c.found) << c.output;
        EXPECT_EQ(uuid, c.uuid) << c.output;
    }
}

// What a VM still holds after its controllers were removed: only a storage
// slot's medium inside the folder, or a snapshot, can take files there with it.
TEST(RegistrationTextTest, VmInfoHoldsMediaInTheFolder) {
    const std::string common =
        "name=\"velto_old\"\n"
        "CfgFile=\"/slot/velto_old/velto_old.vbox\"\n"
        "SnapFldr=\"/slot/velto_old/Snapshots\"\n"
        "SharedFolderNameMachineMapping1=\"shared\"\n"
        "SharedFolderPathMachineMapping1=\"/slot/shared\"\n";
    struct CASE {
        std::string storage;
        bool holds;
    } cases[] = {
        {"", false},
        {"storagecontrollername0=\"Hard Disk Controller\"\n"
         "\"Hard Disk Controller-0-0\"=\"/slot/vm_image.vdi\"\n"
         "\"Hard Disk Controller-ImageUUID-0-0\"=\"0b3c5d7e-1111-4222-8333-944455556666\"\n",
         true},
        // A DVD outside the folder (the Guest Additions), empty and free slots.
        {"\"Hard Disk Controller-0-0\"=\"none\"\n"
         "\"Hard Disk Controller-1-0\"=\"/usr/share/virtualbox/VBoxGuestAdditions.iso\"\n"
         "\"Hard Disk Controller-IsEjected-1-0\"=\"off\"\n"
         "\"Floppy Controller-0-0\"=\"emptydrive\"\n",
         false},
        // A folder whose name starts like the slot's is another folder.
        {"\"SATA-0-0\"=\"/slot2/vm_image.vdi\"\n", false},
        {"\"SATA-1-0\"=\"/slot/velto_old/Snapshots/{1c182745-4b09-41a1-a147-d3ced46f72f6}.vdi\"\n",
         true},
        // A snapshot's media are not listed; they may be the slot's files.
        {"SnapshotName=\"velto_1200\"\nSnapshotUUID=\"95beefd7-7132-496a-b89f-3c23e1b7688b\"\n",
         true},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(
            vbox_vm_info_holds_media_in(common + c.storage + "VMState=\"poweroff\"\n", "/slot"),
            c.holds)
            << c.storage;
    }
}

}  // namespace
