/* The least a poller of the unit can cost: one blocking socket with no-delay,
 * the poll line sent on an absolute monotonic clock, the reply read until
 * every answer is in (on one ';'-joined line or one line per answer) and
 * its fields parsed with strtod. The yardstick of bench_link.
 *
 * cpoller <port> <interval ms> <seconds> <poll line>
 * Prints "polls <n> mean_interval_ms <x>" at the end. Loopback only.
 * Built with CPOLLER_EACH it has no main of its own and calls cpoller_each()
 * after every poll (bench_qtfloor). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

#ifdef CPOLLER_EACH
void cpoller_each(void);
#endif

int cpoller_main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: cpoller <port> <interval ms> <seconds> <poll line>\n");
        return 2;
    }
    const int port = atoi(argv[1]);
    const long long interval = (long long)(atof(argv[2]) * 1e6);
    const long long duration = (long long)(atof(argv[3]) * 1e9);
    char line[1024];
    snprintf(line, sizeof line, "%s\n", argv[4]);
    const size_t len = strlen(line);
    int answers = 1;
    for (const char *p = argv[4]; *p; ++p)
        answers += *p == ';';

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0) {
        perror("cpoller: connect");
        return 1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    char buf[65536];
    double sum = 0;
    long polls = 0;
    const long long start = now_ns();
    long long next = start, first = 0, last = 0;
    while (next - start < duration) {
        const struct timespec due = {(time_t)(next / 1000000000LL), (long)(next % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
        const long long t = now_ns();
        if (!first)
            first = t;
        last = t;
        next += interval;
        if (write(fd, line, len) != (ssize_t)len)
            break;
        size_t have = 0;
        int seen = 0;
        while (seen < answers) {
            const ssize_t n = read(fd, buf + have, sizeof buf - 1 - have);
            if (n <= 0)
                goto done;
            for (ssize_t i = 0; i < n; ++i)
                seen += buf[have + i] == '\n' || buf[have + i] == ';';
            have += (size_t)n;
            if (have >= sizeof buf - 1)
                have = 0;
        }
        buf[have] = 0;
        for (char *p = buf; *p;) {
            char *end;
            sum += strtod(p, &end);
            p = end;
            while (*p && *p != ';' && *p != '\n')
                ++p;
            if (*p)
                ++p;
        }
        ++polls;
#ifdef CPOLLER_EACH
        cpoller_each();
#endif
    }
done:
    close(fd);
    printf("polls %ld mean_interval_ms %.4f checksum %g\n", polls,
           polls > 1 ? (double)(last - first) / 1e6 / (double)(polls - 1) : 0.0, sum);
    return 0;
}

#ifndef CPOLLER_EACH
int main(int argc, char **argv) { return cpoller_main(argc, argv); }
#endif
