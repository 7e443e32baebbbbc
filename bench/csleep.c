/* The least any program woken ten times a second can cost: a C loop that
 * sleeps to the next 100 ms on an absolute monotonic clock and does nothing
 * else. An idle yardstick of bench_link; it runs until it is killed. */
#define _GNU_SOURCE
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

int main(void)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);   /* ends with the benchmark, however that ends */
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += 100000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, 0);
    }
}
