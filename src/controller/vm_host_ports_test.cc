#include "controller/vm_host_ports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSARON_TRANSCRIPTS) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(VmHostPortsTest, WebApplicationRuleIsTheLoopbackTcpRuleIntoItsGuestPort) {
    const struct {
        const char* name;
        std::string info;
        int guest_port;
        std::vector<int> job_host_ports;
        int host_port;
    } cases[] = {
        // VirtualBox names a rule given without a name after its ports.
        {"unnamed rule",
         "nic1=\"nat\"\nForwarding(0)=\"tcp_5000_80,tcp,127.0.0.1,5000,,80\"\n",
         80,
         {},
         5000},
        {"after the job's own rules",
         "Forwarding(0)=\"tcp_2222_22,tcp,127.0.0.1,2222,,22\"\n"
         "Forwarding(1)=\"tcp_8000_80,tcp,127.0.0.1,8000,,80\"\n"
         "Forwarding(2)=\"tcp_5000_80,tcp,127.0.0.1,5000,,80\"\n",
         80,
         {2222, 8000},
         5000},
        {"windows line ends",
         "Forwarding(0)=\"tcp_5000_80,tcp,127.0.0.1,5000,,80\"\r\nnic2=\"none\"\r\n",
         80,
         {},
         5000},
        {"remote rule", "Forwarding(0)=\"tcp_5000_80,tcp,,5000,,80\"\n", 80, {}, 0},
        {"udp rule", "Forwarding(0)=\"u,udp,127.0.0.1,5000,,80\"\n", 80, {}, 0},
        {"other guest port", "Forwarding(0)=\"tcp_5000_81,tcp,127.0.0.1,5000,,81\"\n", 80, {}, 0},
        {"no rule", "nic1=\"nat\"\n", 80, {}, 0},
        {"cut short", "Forwarding(0)=\"tcp_5000_80,tcp,127.0.0.1,5000\"\n", 80, {}, 0},
        {"not a port", "Forwarding(0)=\"x,tcp,127.0.0.1,70000,,80\"\n", 80, {}, 0},
        {"5.2 on windows", fixture("showvminfo_running_5.2_windows.txt"), 22, {}, 60813},
        {"7.x", fixture("showvminfo_running_7.x_excerpt.txt"), 22, {}, 2222},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(forwarded_host_port(c.info, c.guest_port, c.job_host_ports), c.host_port)
            << c.name;
    }
}

TEST(VmHostPortsTest, RemoteDesktopPortIsTheOneTheServerIsSetTo) {
    const struct {
        const char* name;
        std::string info;
        int port;
    } cases[] = {
        // Not running: vrdeport is -1, vrdeports holds the setting.
        {"powered off", "vrde=\"on\"\nvrdeport=-1\nvrdeports=\"5947\"\nvrdeaddress=\"127.0.0.1\"\n",
         5947},
        {"running", "vrde=\"on\"\nvrdeport=5947\nvrdeports=\"5947\"\n", 5947},
        {"a range, in use", "vrde=\"on\"\nvrdeport=5001\nvrdeports=\"5000-5010\"\n", 5001},
        {"a list, not running", "vrde=\"on\"\nvrdeport=-1\nvrdeports=\"5000,5010\"\n", 0},
        {"server off", "vrde=\"off\"\nvrdeport=-1\nvrdeports=\"5947\"\n", 0},
        {"no server keys", "nic1=\"nat\"\n", 0},
        {"5.2 on windows", fixture("showvminfo_running_5.2_windows.txt"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(remote_desktop_port_in_info(c.info), c.port) << c.name;
}

}  // namespace
