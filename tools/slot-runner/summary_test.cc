/*
 * Checks, character by character, the JSON and the plain text a session result is turned into. One
 * sample session with two runs feeds both formats, so a change to the sample has to be carried
 * into both expected strings. The sample is filled in by hand, except for the status figures,
 * which go through take_status_message. String escaping has a test of its own.
 */
#include "summary.h"

#include <gtest/gtest.h>

namespace {

// The first run leaves most fields at their defaults and the second fills them, so the output
// shows both null and real values. The side traffic carries run number 2, the second run, as runs
// count from 1.
SESSION_RESULT sample() {
    SESSION_RESULT r;
    RUN_RESULT temporary;
    temporary.ending.exited = true;
    temporary.temporary_exit = true;
    temporary.temporary_exit_text = "600\nWaiting to acquire lock\n";
    temporary.elapsed = 1.5;
    RUN_RESULT done;
    done.ending.exited = true;
    done.ending.exit_status = 3;
    done.finish_called = true;
    done.finish_text = "3\nall \"done\"\nnotice\n";
    done.elapsed = 2;
    take_status_message(
        "<current_cpu_time>1.5e+00</current_cpu_time>\n"
        "<checkpoint_cpu_time>1.0e+02</checkpoint_cpu_time>\n"
        "<fraction_done>2.5e-01</fraction_done>\n",
        done.status);
    // This message has no fraction and no checkpoint time: the tests expect 0.25 and 100 to
    // survive from the first one, while the current cpu time becomes 2 and the message count 2.
    take_status_message(
        "<current_cpu_time>2.0e+00</current_cpu_time>\n<bytes_sent>10</bytes_sent>\n", done.status);
    r.runs = {temporary, done};
    r.trickles.push_back({2, "/c/trickle_up_1.xml", "<variety>v</variety>\nx"});
    // The empty last field is expected as "" in the JSON but as "file missing" in the text.
    r.uploads.push_back({2, "out.txt", -161, ""});
    r.announcements.push_back({2, "<web_graphics_url>http://h:1/</web_graphics_url>"});
    return r;
}

}  // namespace

TEST(RunnerSummaryTest, JsonHoldsEveryRunAndTheSideTraffic) {
    EXPECT_EQ(summary_json(sample()),
              "{\n"
              "  \"runs\": [\n"
              "    {\n"
              "      \"exit_status\": 0,\n"
              "      \"signal\": 0,\n"
              "      \"timed_out\": false,\n"
              "      \"finish_called\": null,\n"
              "      \"temporary_exit\": \"600\\nWaiting to acquire lock\\n\",\n"
              "      \"elapsed\": 1.500000,\n"
              "      \"status_messages\": 0,\n"
              "      \"current_cpu_time\": null,\n"
              "      \"checkpoint_cpu_time\": 0.000000,\n"
              "      \"fraction_done\": null,\n"
              "      \"want_network\": 0,\n"
              "      \"other_pid\": 0,\n"
              "      \"bytes_sent\": 0.000000,\n"
              "      \"bytes_received\": 0.000000\n"
              "    },\n"
              "    {\n"
              "      \"exit_status\": 3,\n"
              "      \"signal\": 0,\n"
              "      \"timed_out\": false,\n"
              "      \"finish_called\": \"3\\nall \\\"done\\\"\\nnotice\\n\",\n"
              "      \"temporary_exit\": null,\n"
              "      \"elapsed\": 2.000000,\n"
              "      \"status_messages\": 2,\n"
              "      \"current_cpu_time\": 2.000000,\n"
              "      \"checkpoint_cpu_time\": 100.000000,\n"
              "      \"fraction_done\": 0.250000,\n"
              "      \"want_network\": 0,\n"
              "      \"other_pid\": 0,\n"
              "      \"bytes_sent\": 10.000000,\n"
              "      \"bytes_received\": 0.000000\n"
              "    }\n"
              "  ],\n"
              "  \"trickles\": [\n"
              "    {\"run\": 2, \"path\": \"/c/trickle_up_1.xml\", \"text\": "
              "\"<variety>v</variety>\\nx\"}\n"
              "  ],\n"
              "  \"uploads\": [\n"
              "    {\"run\": 2, \"name\": \"out.txt\", \"status\": -161, \"collected\": \"\"}\n"
              "  ],\n"
              "  \"announcements\": [\n"
              "    {\"run\": 2, \"text\": \"<web_graphics_url>http://h:1/</web_graphics_url>\"}\n"
              "  ],\n"
              "  \"vanished\": false,\n"
              "  \"error\": \"\"\n"
              "}\n");
}

// Line breaks inside an end file's text become " | " and the final one is dropped, which keeps
// each file on one line. Quotes stay unescaped here, unlike in the JSON.
TEST(RunnerSummaryTest, TextForPeople) {
    EXPECT_EQ(
        summary_text(sample()),
        "run 1: exit status 0 after 1.5 s\n"
        "  velto_finish_called: none\n"
        "  velto_temporary_exit: 600 | Waiting to acquire lock\n"
        "  status: no messages\n"
        "run 2: exit status 3 after 2.0 s\n"
        "  velto_finish_called: 3 | all \"done\" | notice\n"
        "  velto_temporary_exit: none\n"
        "  status: 2 messages; last cpu 2.000 s, checkpoint cpu 100.000 s, fraction 0.250000\n"
        "trickles collected: 1\n"
        "  /c/trickle_up_1.xml\n"
        "uploads answered: 1\n"
        "  out.txt: status -161, file missing\n"
        "announcements: 1\n"
        "  <web_graphics_url>http://h:1/</web_graphics_url>\n");
}

TEST(RunnerSummaryTest, JsonStringEscapesControlCharacters) {
    // The hex escape in the input stops at z because z is no hex digit; a letter from a to f there
    // would be read as part of the character.
    EXPECT_EQ(json_string("a\"b\\c\n\t\r\x01z"), "\"a\\\"b\\\\c\\n\\t\\r\\u0001z\"");
}
