// Writing init_data.xml.
#include <cstdio>

#include "lib/text/text_stream.h"
#include "lib/xml/xml_escape.h"
#include "runtime/init_data_file.h"

namespace {

// Writes a text only when it is not empty, so an empty field leaves no element at all and a reader
// cannot tell it from one that was not set. The two names pass through escape_xml first.
void write_texts(TEXT_STREAM& out, const APP_INIT_DATA& aid) {
    if (aid.app_name[0]) out.printf("<app_name>%s</app_name>\n", aid.app_name);
    if (aid.symstore[0]) out.printf("<symstore>%s</symstore>\n", aid.symstore);
    if (aid.acct_mgr_url[0]) out.printf("<acct_mgr_url>%s</acct_mgr_url>\n", aid.acct_mgr_url);
    // The stored text carries its own tag lines, so a file written here holds
    // the element nested in a second pair of tags, and reading that back
    // keeps the inner pair inside the text.
    if (aid.project_preferences && aid.project_preferences[0]) {
        // No newline stands before the closing tag: the stored text has to end in one, or the tag
        // lands on the text's last line. The field is a pointer, hence the null test that the
        // arrays do without.
        out.printf("<project_preferences>\n%s</project_preferences>\n", aid.project_preferences);
    }
    // Shared by both names, so each escaped text is printed before the next one overwrites it.
    // Escaping can make a text longer, which is why it does not happen in the field itself.
    char buf[2048];
    if (aid.team_name[0]) {
        escape_xml(aid.team_name, buf, sizeof(buf));
        out.printf("<team_name>%s</team_name>\n", buf);
    }
    if (aid.user_name[0]) {
        escape_xml(aid.user_name, buf, sizeof(buf));
        out.printf("<user_name>%s</user_name>\n", buf);
    }
    if (aid.project_dir[0]) out.printf("<project_dir>%s</project_dir>\n", aid.project_dir);
    if (aid.velto_dir[0]) out.printf("<velto_dir>%s</velto_dir>\n", aid.velto_dir);
    if (aid.authenticator[0]) {
        out.printf("<authenticator>%s</authenticator>\n", aid.authenticator);
    }
    if (aid.wu_name[0]) out.printf("<wu_name>%s</wu_name>\n", aid.wu_name);
    if (aid.result_name[0]) out.printf("<result_name>%s</result_name>\n", aid.result_name);
}

// One format string and one argument list, matched only by position: a new element needs its tag
// and its argument at the same place in both. "%f" keeps six decimals, so 0.0000004 is written as
// 0.000000. gpu_type is the one text here and, unlike those in write_texts, is written even when
// empty.
void write_numbers(TEXT_STREAM& out, const APP_INIT_DATA& aid) {
    out.printf(
        "<slot>%d</slot>\n"
        "<client_pid>%d</client_pid>\n"
        "<wu_cpu_time>%f</wu_cpu_time>\n"
        "<starting_elapsed_time>%f</starting_elapsed_time>\n"
        "<using_sandbox>%d</using_sandbox>\n"
        "<vm_extensions_disabled>%d</vm_extensions_disabled>\n"
        "<user_total_credit>%f</user_total_credit>\n"
        "<user_expavg_credit>%f</user_expavg_credit>\n"
        "<host_total_credit>%f</host_total_credit>\n"
        "<host_expavg_credit>%f</host_expavg_credit>\n"
        "<resource_share_fraction>%f</resource_share_fraction>\n"
        "<checkpoint_period>%f</checkpoint_period>\n"
        "<fraction_done_start>%f</fraction_done_start>\n"
        "<fraction_done_end>%f</fraction_done_end>\n"
        "<gpu_type>%s</gpu_type>\n"
        "<gpu_device_num>%d</gpu_device_num>\n"
        "<gpu_opencl_dev_index>%d</gpu_opencl_dev_index>\n"
        "<gpu_usage>%f</gpu_usage>\n"
        "<ncpus>%f</ncpus>\n"
        "<rsc_fpops_est>%f</rsc_fpops_est>\n"
        "<rsc_fpops_bound>%f</rsc_fpops_bound>\n"
        "<rsc_memory_bound>%f</rsc_memory_bound>\n"
        "<rsc_disk_bound>%f</rsc_disk_bound>\n"
        "<computation_deadline>%f</computation_deadline>\n"
        "<vbox_window>%d</vbox_window>\n",
        aid.slot, aid.client_pid, aid.wu_cpu_time, aid.starting_elapsed_time,
        aid.using_sandbox ? 1 : 0, aid.vm_extensions_disabled ? 1 : 0, aid.user_total_credit,
        aid.user_expavg_credit, aid.host_total_credit, aid.host_expavg_credit,
        aid.resource_share_fraction, aid.checkpoint_period, aid.fraction_done_start,
        aid.fraction_done_end, aid.gpu_type, aid.gpu_device_num, aid.gpu_opencl_dev_index,
        aid.gpu_usage, aid.ncpus, aid.rsc_fpops_est, aid.rsc_fpops_bound, aid.rsc_memory_bound,
        aid.rsc_disk_bound, aid.computation_deadline, aid.vbox_window ? 1 : 0);
}

}  // namespace

// Puts all parts on one stream in a fixed order: versions and ids, texts, numbers, then the nested
// records, each through its own writer. f stays open and is the caller's to close. The result is 0
// on every path.
int write_init_data(FILE* f, const APP_INIT_DATA& aid) {
    TEXT_STREAM out;
    out.init_file(f);
    out.printf(
        "<app_init_data>\n"
        "<major_version>%d</major_version>\n"
        "<minor_version>%d</minor_version>\n"
        "<release>%d</release>\n"
        "<app_version>%d</app_version>\n"
        "<userid>%d</userid>\n"
        "<teamid>%d</teamid>\n"
        "<hostid>%d</hostid>\n",
        aid.major_version, aid.minor_version, aid.release, aid.app_version, aid.userid, aid.teamid,
        aid.hostid);
    write_texts(out, aid);
    out.printf("<shm_key>%d</shm_key>\n", aid.shm_key);
    write_numbers(out, aid);
    aid.host_info.write(out, true, true);
    aid.proxy_info.write(out);
    aid.global_prefs.write(out);
    // Comes last, after the nested records, so that they lie inside the root element; a file cut
    // short lacks this line.
    out.printf("</app_init_data>\n");
    return 0;
}
