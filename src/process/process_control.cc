#include "process/process_control.h"

int priority_to_nice(int priority_class) {
    switch (priority_class) {
        case 1:
            return 19;
        case 2:
            return 10;
        case 4:
            return -10;
        case 5:
            return -16;
        default:
            return 0;
    }
}
