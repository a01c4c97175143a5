// A line with loss and jitter for the audio rig, preloaded into one endpoint (LD_PRELOAD): every
// RTP packet it sends over UDP (RTCP and everything else pass untouched) is dropped with the
// probability RTP_IMPAIR_LOSS (percent), and the others are held for a random time up to
// RTP_IMPAIR_JITTER_MS before they leave (so they can overtake each other, as on a real line).
// RTP_IMPAIR_SEED makes the draws repeatable. RTP_IMPAIR_ARRIVALS names a file to which every RTP
// packet the endpoint receives is added as one line: the time it arrived (ms, monotonic clock),
// its sequence number and its timestamp (the headers of SRTP are in the clear).
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

typedef ssize_t (*sendto_fn)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
typedef ssize_t (*recvfrom_fn)(int, void *, size_t, int, struct sockaddr *, socklen_t *);

struct held {
    struct held *next;
    uint64_t due_ns;
    int fd;
    int flags;
    struct sockaddr_storage to;
    socklen_t to_len;
    size_t len;
    unsigned char *data; // follows the record in the same allocation
};

static pthread_once_t once = PTHREAD_ONCE_INIT;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static sendto_fn real_sendto;
static recvfrom_fn real_recvfrom;
static FILE *arrivals = nullptr;
static double loss;                  // 0..1
static int jitter_ms;                // 0: no holding
static struct held *queue = nullptr; // sorted by due time
static unsigned int seed = 51;

static uint64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

extern "C" {

static void *sender(void *unused)
{
    (void)unused;
    pthread_mutex_lock(&lock);
    for (;;) {
        while (!queue)
            pthread_cond_wait(&wake, &lock);
        const uint64_t now = now_ns();
        if (queue->due_ns > now) {
            struct timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            const uint64_t at = (uint64_t)until.tv_sec * 1000000000ull + (uint64_t)until.tv_nsec +
                                (queue->due_ns - now);
            until.tv_sec = (time_t)(at / 1000000000ull);
            until.tv_nsec = (long)(at % 1000000000ull);
            pthread_cond_timedwait(&wake, &lock, &until);
            continue;
        }
        struct held *h = queue;
        queue = h->next;
        pthread_mutex_unlock(&lock);
        real_sendto(h->fd, h->data, h->len, h->flags, (const struct sockaddr *)&h->to, h->to_len);
        free(h);
        pthread_mutex_lock(&lock);
    }
    return nullptr;
}

static void setup(void)
{
    real_sendto = reinterpret_cast<sendto_fn>(dlsym(RTLD_NEXT, "sendto"));
    real_recvfrom = reinterpret_cast<recvfrom_fn>(dlsym(RTLD_NEXT, "recvfrom"));
    if (const char *a = getenv("RTP_IMPAIR_ARRIVALS"))
        arrivals = fopen(a, "a");
    const char *l = getenv("RTP_IMPAIR_LOSS");
    const char *j = getenv("RTP_IMPAIR_JITTER_MS");
    const char *s = getenv("RTP_IMPAIR_SEED");
    loss = l ? atof(l) / 100.0 : 0.0;
    jitter_ms = j ? atoi(j) : 0;
    if (s)
        seed = (unsigned int)atoi(s);
    if (jitter_ms > 0) {
        pthread_t thread;
        pthread_create(&thread, nullptr, sender, nullptr);
        pthread_detach(thread);
    }
}

static int is_rtp(int fd, const unsigned char *p, size_t len)
{
    int type = 0;
    socklen_t size = sizeof type;
    if (len < 12 || (p[0] & 0xc0) != 0x80)
        return 0;
    if ((p[1] & 0x7f) >= 72 && (p[1] & 0x7f) <= 76) // RTCP (200-204)
        return 0;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM;
}

ssize_t sendto(int fd, const void *buf, size_t len, int flags, const struct sockaddr *to,
               socklen_t to_len)
{
    pthread_once(&once, setup);
    if (!is_rtp(fd, static_cast<const unsigned char *>(buf), len) || (loss <= 0 && jitter_ms <= 0))
        return real_sendto(fd, buf, len, flags, to, to_len);
    pthread_mutex_lock(&lock);
    const double draw = (double)rand_r(&seed) / ((double)RAND_MAX + 1.0);
    const int hold = jitter_ms > 0 ? rand_r(&seed) % (jitter_ms + 1) : 0;
    pthread_mutex_unlock(&lock);
    if (draw < loss)
        return (ssize_t)len; // lost on the way
    if (hold == 0 || !to || to_len > sizeof(struct sockaddr_storage))
        return real_sendto(fd, buf, len, flags, to, to_len);
    auto *h = static_cast<struct held *>(malloc(sizeof(struct held) + len));
    if (!h)
        return real_sendto(fd, buf, len, flags, to, to_len);
    h->data = reinterpret_cast<unsigned char *>(h + 1);
    h->due_ns = now_ns() + (uint64_t)hold * 1000000ull;
    h->fd = fd;
    h->flags = flags;
    memcpy(&h->to, to, to_len);
    h->to_len = to_len;
    h->len = len;
    memcpy(h->data, buf, len);
    pthread_mutex_lock(&lock);
    struct held **at = &queue;
    while (*at && (*at)->due_ns <= h->due_ns)
        at = &(*at)->next;
    h->next = *at;
    *at = h;
    pthread_cond_signal(&wake);
    pthread_mutex_unlock(&lock);
    return (ssize_t)len;
}

ssize_t recvfrom(int fd, void *buf, size_t len, int flags, struct sockaddr *from,
                 socklen_t *from_len)
{
    pthread_once(&once, setup);
    const ssize_t got = real_recvfrom(fd, buf, len, flags, from, from_len);
    const auto *p = static_cast<const unsigned char *>(buf);
    if (arrivals && got >= 12 && is_rtp(fd, p, size_t(got))) {
        const unsigned seq = (unsigned(p[2]) << 8) | p[3];
        const unsigned long ts =
            (unsigned long)p[4] << 24 | (unsigned long)p[5] << 16 | (unsigned long)p[6] << 8 | p[7];
        pthread_mutex_lock(&lock);
        fprintf(arrivals, "%.3f %u %lu\n", double(now_ns()) / 1e6, seq, ts);
        fflush(arrivals);
        pthread_mutex_unlock(&lock);
    }
    return got;
}

} // extern "C"
