// What `tessaron --help` and `tessaron --version` print.
#pragma once

extern const char TESSARON_HELP_TEXT[];

// "tessaron <version>\n".
const char* tessaron_version_line();
