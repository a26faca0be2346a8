#include "controller/vm_host_ports.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr long HIGHEST_PORT = 65535;

// The value of each line "key=value" whose key starts with key_prefix (the
// whole key when it ends in '='), its quotes removed.
std::vector<std::string> values_of(const std::string& info, const std::string& key_prefix) {
    std::vector<std::string> values;
    size_t start = 0;
    while (start < info.size()) {
        size_t end = info.find('\n', start);
        if (end == std::string::npos) end = info.size();
        std::string line = info.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key_prefix.size(), key_prefix) != 0) continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        values.push_back(value);
    }
    return values;
}

// A TCP port written as plain decimal digits; 0 for anything else.
int port_number(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    if (text.find_first_not_of("0123456789") != std::string::npos) return 0;
    long port = strtol(text.c_str(), nullptr, 10);
    return port >= 1 && port <= HIGHEST_PORT ? static_cast<int>(port) : 0;
}

std::vector<std::string> fields_of(const std::string& rule) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = rule.find(',', start);
        fields.push_back(rule.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

}  // namespace

int forwarded_host_port(const std::string& info, int guest_port,
                        const std::vector<int>& other_host_ports) {
    for (const std::string& rule : values_of(info, "Forwarding(")) {
        std::vector<std::string> f = fields_of(rule);
        if (f.size() != 6 || f[1] != "tcp" || f[2] != "127.0.0.1") continue;
        if (port_number(f[5]) != guest_port) continue;
        int host_port = port_number(f[3]);
        if (!host_port) continue;
        if (std::find(other_host_ports.begin(), other_host_ports.end(), host_port) !=
            other_host_ports.end()) {
            continue;
        }
        return host_port;
    }
    return 0;
}

int remote_desktop_port_in_info(const std::string& info) {
    std::vector<std::string> enabled = values_of(info, "vrde=");
    if (enabled.empty() || enabled.front() != "on") return 0;
    for (const std::string& ports : values_of(info, "vrdeports=")) {
        if (int port = port_number(ports)) return port;
    }
    for (const std::string& port_text : values_of(info, "vrdeport=")) {
        if (int port = port_number(port_text)) return port;
    }
    return 0;
}
