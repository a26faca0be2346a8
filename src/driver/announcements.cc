// Where the client can reach the job's web application and remote desktop.
#include <cstdio>

#include "driver/guest_services.h"
#include "lib/fs/file_info.h"
#include "lib/log/log_msg.h"
#include "runtime/graphics_status.h"

namespace {

// A job that brings its own graphics program is not shown as a web page.
constexpr char GRAPHICS_APP_FILE[] = "graphics_app";

}  // namespace

void announce_web_application(const VBOX_BASE& vm) {
    if (!vm.pf_host_port || file_exists(GRAPHICS_APP_FILE)) return;
    char url[ANNOUNCEMENT_SIZE];
    snprintf(url, sizeof(url), "http://localhost:%d", vm.pf_host_port);
    log_msg("Detected: Web Application Enabled (%s)", url);
    set_web_graphics_url(url);
}

void announce_remote_desktop(const VBOX_BASE& vm) {
    if (!vm.remote_desktop_port) return;
    char address[ANNOUNCEMENT_SIZE];
    snprintf(address, sizeof(address), "localhost:%d", vm.remote_desktop_port);
    log_msg("Detected: Remote Desktop Enabled (%s)", address);
    set_remote_desktop_address(address);
}
