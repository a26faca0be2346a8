// The sleep log's test subject: each wrapped call once on the main thread
// (four lines expected), and two on another thread (none expected).
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace {

void* other_thread(void*) {
    timespec ts = {0, 5000000};
    nanosleep(&ts, nullptr);
    usleep(5000);
    return nullptr;
}

}  // namespace

int main() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, other_thread, nullptr) != 0) return 1;
    pthread_join(thread, nullptr);
    timespec ts = {0, 20000000};
    nanosleep(&ts, nullptr);
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    usleep(20000);
    sleep(0);
    return 0;
}
