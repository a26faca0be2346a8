// Test helper: a concrete controller for tests of the operations built so
// far. vboxmanage::VBOX_VM is still abstract while the VM lifecycle is not
// built; this subclass fills the remaining slots with operations that fail
// the test when called, so a test cannot pass through one by accident.
#pragma once

#include <gtest/gtest.h>

#include "controller/vbox_vm.h"

// Each override hands its name to unexpected(), which records the failure. When the base class
// gains a real version of an operation, its override here must go, or tests keep reaching the
// stub. A new pure virtual in the base needs an override here before this class can be
// instantiated again.
class TEST_VBOX_VM final : public vboxmanage::VBOX_VM {
  public:
    int create_vm() override { return unexpected("create_vm"); }
    int register_vm() override { return unexpected("register_vm"); }
    int deregister_vm(bool) override { return unexpected("deregister_vm"); }
    int remove_stale_vm() override { return unexpected("remove_stale_vm"); }
    int poll(bool) override { return unexpected("poll"); }
    int start() override { return unexpected("start"); }
    int stop() override { return unexpected("stop"); }
    int poweroff() override { return unexpected("poweroff"); }
    int pause() override { return unexpected("pause"); }
    int resume() override { return unexpected("resume"); }
    int take_snapshot(double) override { return unexpected("take_snapshot"); }
    int delete_stale_snapshots(bool) override { return unexpected("delete_stale_snapshots"); }
    int restore_snapshot() override { return unexpected("restore_snapshot"); }
    int run(bool) override { return unexpected("run"); }
    // The void operations drop the -1, so the recorded failure is the only sign that they were
    // called.
    void cleanup() override { unexpected("cleanup"); }
    void report_hypervisor_logs(bool) override { unexpected("report_hypervisor_logs"); }
    void report_status_details() override { unexpected("report_status_details"); }
    void report_guest_log() override { unexpected("report_guest_log"); }
    int is_registered() override { return unexpected("is_registered"); }
    // The -1 converts to true in the bool operations, so after the failure is recorded the caller
    // goes on as if the answer were yes.
    bool has_machine_configuration() override { return unexpected("has_machine_configuration"); }
    bool is_disk_registered() override { return unexpected("is_disk_registered"); }
    // The six log checks share one text, so the failure message does not tell which of them was
    // called.
    bool log_shows_vm_extensions_disabled() override { return unexpected("log check"); }
    bool log_shows_vm_extensions_in_use() override { return unexpected("log check"); }
    bool log_shows_vm_extensions_unsupported() override { return unexpected("log check"); }
    bool log_shows_powerup_failure() override { return unexpected("log check"); }
    bool log_shows_host_out_of_memory() override { return unexpected("log check"); }
    bool log_shows_guest_out_of_memory() override { return unexpected("log check"); }
    int vm_process_id() override { return unexpected("vm_process_id"); }
    // The exit code argument is left unwritten, so a caller must not read it after the -1.
    int vm_exit_code(uint32_t&) override { return unexpected("vm_exit_code"); }
    double vm_cpu_time() override { return unexpected("vm_cpu_time"); }
    // The string is left as the caller passed it; the three log readers report under the same
    // name.
    int read_service_log(std::string&, bool, uint32_t) override { return unexpected("log read"); }
    int read_vm_log(std::string&, bool, uint32_t) override { return unexpected("log read"); }
    int read_trace_log(std::string&, bool, uint32_t) override { return unexpected("log read"); }
    void lower_vm_priority() override { unexpected("lower_vm_priority"); }
    void reset_vm_priority() override { unexpected("reset_vm_priority"); }
    int launch_service() override { return unexpected("launch_service"); }
    int launch_vm_process() override { return unexpected("launch_vm_process"); }

  private:
    // ADD_FAILURE is not fatal: the test is marked failed but keeps running, so a value must still
    // be returned. The failure is located at this line for every operation, which is why the name
    // is put in the message.
    static int unexpected(const char* operation) {
        ADD_FAILURE() << "unexpected controller operation: " << operation;
        return -1;
    }
};
