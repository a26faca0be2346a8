// What the client's messages on the shared segment say, as the timer thread
// reads them: the heartbeat channel, the control channel and channel 7 (the
// trickle-down and upload announcements). Pure functions of the message text;
// the timer thread acts on the result.
#pragma once

// A heartbeat-channel message. Each item is found by its first occurrence
// anywhere in the text.
struct HEARTBEAT_MESSAGE {
    bool heartbeat = false;  // "<heartbeat/>" occurs
    // The number right behind "<wss>" / "<max_wss>", present only when some
    // prefix converts without a range error and is finite.
    bool has_wss = false;
    double wss = 0;
    bool has_max_wss = false;
    double max_wss = 0;
    // Present for "<suspend_network/>" (true) or an integer in range right
    // behind "<suspend_network>" (true when nonzero).
    bool has_suspend_network = false;
    bool suspend_network = false;
};

// A control-channel message: which requests occur anywhere in it.
struct CONTROL_MESSAGE {
    bool suspend = false;            // "<suspend/>"
    bool resume = false;             // "<resume/>"
    bool quit = false;               // "<quit/>"
    bool abort = false;              // "<abort/>"
    bool reread_app_info = false;    // "<reread_app_info/>"
    bool network_available = false;  // "<network_available/>"
};

// A channel-7 message.
struct TRICKLE_DOWN_MESSAGE {
    bool have_trickle_down = false;   // "<have_trickle_down/>"
    bool upload_file_status = false;  // "<upload_file_status/>"
};

// message is a NUL-terminated text (the segment's slots always are).
HEARTBEAT_MESSAGE parse_heartbeat_message(const char* message);
CONTROL_MESSAGE parse_control_message(const char* message);
TRICKLE_DOWN_MESSAGE parse_trickle_down_message(const char* message);
