// A JSON reader for slot-runner's summary: enough for that text, and strict
// enough that a damaged summary fails the test instead of reading as empty.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A JSON value of slot-runner's summary.
struct E2E_JSON {
    enum KIND { NONE, NULL_VALUE, FALSE_VALUE, TRUE_VALUE, NUMBER, STRING, ARRAY, OBJECT };
    KIND kind = NONE;
    double number = 0;
    std::string text;
    std::vector<E2E_JSON> items;                            // ARRAY
    std::vector<std::pair<std::string, E2E_JSON>> members;  // OBJECT

    // The member of that name; a NONE value when there is none.
    const E2E_JSON& operator[](const std::string& name) const {
        static const E2E_JSON none;
        for (const auto& m : members) {
            if (m.first == name) return m.second;
        }
        return none;
    }
};

// 0, or -1 when text is not one whole JSON value.
int e2e_json_parse(const std::string& text, E2E_JSON& v);
