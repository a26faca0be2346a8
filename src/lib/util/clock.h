// The wall clock and the sleep every timing loop measures and waits with.
// Both are safe to call from any thread; they keep no state.
#pragma once

// Seconds since the epoch, with microseconds, from gettimeofday.
double now_seconds();

// Sleeps about `secs` seconds (ending up to 10 ms early). A sleep cut short by
// a signal goes on until the time is over. Returns at once for 0 or less.
void sleep_seconds(double secs);

// Seconds on the monotonic clock, which no setting of the wall clock moves.
double monotonic_now_seconds();
