/*
 * Wraps the media library's echo canceller in a filter that passes the far end's voice straight on
 * and keeps a copy as the reference. For each microphone block, cancellerProcess() takes as many
 * bytes from that copy, feeds both to the inner filter and sends on its microphone output. The
 * inner filter sits in no graph, so this one lends it queues and a ticker and calls its steps
 * itself.
 */
#include "bx_echo_canceller.h"

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cstring>

namespace {

// The library's canceller runs on queues of this filter's own: its voice output is not played.
struct Canceller {
    MSFilter *inner = nullptr;
    MSQueue in[2];
    MSQueue out[2];
    BXEchoCanceller::Reference reference;
    int rate = 8000;
};

void cancellerInit(MSFilter *f)
{
    // The inner filter points at this object's queues, so the object must stay in place until
    // cancellerUninit().
    auto *c = new Canceller;
    for (MSQueue *q : {&c->in[0], &c->in[1], &c->out[0], &c->out[1]})
        ms_queue_init(q);
    c->inner = ms_factory_create_filter(f->factory, MS_SPEEX_EC_ID);
    if (c->inner) {
        c->inner->inputs[0] = &c->in[0];
        c->inner->inputs[1] = &c->in[1];
        c->inner->outputs[0] = &c->out[0];
        c->inner->outputs[1] = &c->out[1];
    } else {
        ms_error("echo canceller: the library's canceller is missing; calls run without one");
    }
    f->data = c;
}

void cancellerFlush(Canceller &c)
{
    for (MSQueue *q : {&c.in[0], &c.in[1], &c.out[0], &c.out[1]})
        ms_queue_flush(q);
}

void cancellerUninit(MSFilter *f)
{
    auto *c = static_cast<Canceller *>(f->data);
    cancellerFlush(*c);
    if (c->inner) {
        for (int i = 0; i < 2; ++i) {
            c->inner->inputs[i] = nullptr;
            c->inner->outputs[i] = nullptr;
        }
        ms_filter_destroy(c->inner);
    }
    delete c;
}

void cancellerPreprocess(MSFilter *f)
{
    auto *c = static_cast<Canceller *>(f->data);
    // The reference's limit is worked out from the rate here, so a rate set during a run counts
    // for it only from the next start.
    c->reference.start(c->rate);
    if (c->inner) {
        // The inner filter is attached to no ticker and borrows this one's until postprocess.
        c->inner->ticker = f->ticker;
        if (c->inner->desc->preprocess)
            c->inner->desc->preprocess(c->inner);
    }
}

void cancellerPostprocess(MSFilter *f)
{
    auto *c = static_cast<Canceller *>(f->data);
    if (c->inner) {
        if (c->inner->desc->postprocess)
            c->inner->desc->postprocess(c->inner);
        c->inner->ticker = nullptr;
    }
    // Blocks left over must not reach the next run.
    cancellerFlush(*c);
}

std::size_t cancellerBytes(const mblk_t *m)
{
    std::size_t bytes = 0;
    for (const mblk_t *part = m; part; part = part->b_cont)
        bytes += std::size_t(part->b_wptr - part->b_rptr);
    return bytes;
}

/* inputs[0]: the far end's voice, to be played; inputs[1]: the microphone.
   outputs[0]: the voice, to the speaker; outputs[1]: the microphone without the echo. */
void cancellerProcess(MSFilter *f)
{
    auto *c = static_cast<Canceller *>(f->data);
    // The voice goes first, so that what arrives in this tick can already be the reference for the
    // microphone below. It is copied before the put, which gives the message away.
    if (f->inputs[0]) {
        while (mblk_t *m = ms_queue_get(f->inputs[0])) {
            for (const mblk_t *part = m; part; part = part->b_cont)
                c->reference.played(part->b_rptr, std::size_t(part->b_wptr - part->b_rptr));
            if (f->outputs[0])
                ms_queue_put(f->outputs[0], m);
            else
                freemsg(m);
        }
    }
    if (!f->inputs[1])
        return;
    if (!c->inner) {
        while (mblk_t *m = ms_queue_get(f->inputs[1]))
            f->outputs[1] ? ms_queue_put(f->outputs[1], m) : freemsg(m);
        return;
    }
    while (mblk_t *m = ms_queue_get(f->inputs[1])) {
        // Both inner inputs get equal byte counts. Three waiting microphone blocks of 160 bytes
        // against 160 queued bytes of voice get the voice once, then silence twice.
        const std::size_t bytes = cancellerBytes(m);
        const std::vector<unsigned char> voice = c->reference.take(bytes);
        mblk_t *r = allocb(int(bytes), 0);
        std::memcpy(r->b_wptr, voice.data(), bytes);
        r->b_wptr += bytes;
        ms_queue_put(&c->in[0], r);
        ms_queue_put(&c->in[1], m);
    }
    c->inner->desc->process(c->inner);
    // This voice was already sent on above; passing it on here would play it twice.
    ms_queue_flush(&c->out[0]);
    while (mblk_t *m = ms_queue_get(&c->out[1]))
        f->outputs[1] ? ms_queue_put(f->outputs[1], m) : freemsg(m);
}

// Without the inner filter the rate still counts for the reference, so this returns 0 where
// cancellerForward() gives -1.
int cancellerSetRate(MSFilter *f, void *arg)
{
    auto *c = static_cast<Canceller *>(f->data);
    c->rate = *static_cast<int *>(arg);
    return c->inner ? ms_filter_call_method(c->inner, MS_FILTER_SET_SAMPLE_RATE, arg) : 0;
}

// The canceller's settings are the library's canceller's.
template <unsigned int Method> int cancellerForward(MSFilter *f, void *arg)
{
    auto *c = static_cast<Canceller *>(f->data);
    return c->inner ? ms_filter_call_method(c->inner, Method, arg) : -1;
}

MSFilterMethod cancellerMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, cancellerSetRate},
    {MS_ECHO_CANCELLER_SET_DELAY, cancellerForward<MS_ECHO_CANCELLER_SET_DELAY>},
    {MS_ECHO_CANCELLER_SET_FRAMESIZE, cancellerForward<MS_ECHO_CANCELLER_SET_FRAMESIZE>},
    {MS_ECHO_CANCELLER_SET_TAIL_LENGTH, cancellerForward<MS_ECHO_CANCELLER_SET_TAIL_LENGTH>},
    {MS_ECHO_CANCELLER_SET_BYPASS_MODE, cancellerForward<MS_ECHO_CANCELLER_SET_BYPASS_MODE>},
    {MS_ECHO_CANCELLER_GET_BYPASS_MODE, cancellerForward<MS_ECHO_CANCELLER_GET_BYPASS_MODE>},
    {MS_ECHO_CANCELLER_GET_STATE_STRING, cancellerForward<MS_ECHO_CANCELLER_GET_STATE_STRING>},
    {MS_ECHO_CANCELLER_SET_STATE_STRING, cancellerForward<MS_ECHO_CANCELLER_SET_STATE_STRING>},
    {0, nullptr},
};

MSFilterDesc cancellerDesc = {
    MS_FILTER_PLUGIN_ID,
    BXEchoCanceller::filterName,
    "echo canceller that plays the far end as it comes",
    MS_FILTER_OTHER,
    nullptr,
    2,
    2,
    cancellerInit,
    cancellerPreprocess,
    cancellerProcess,
    cancellerPostprocess,
    cancellerUninit,
    cancellerMethods,
    0,
};

} // namespace

namespace BXEchoCanceller {

void install(_MSFactory *factory)
{
    if (factory && !ms_factory_lookup_filter_by_name(factory, filterName))
        ms_factory_register_filter(factory, &cancellerDesc);
}

void Reference::start(int sampleRate)
{
    // In bytes of 16-bit mono: 8000 Hz gives 8000 * 60 / 1000 * 2 = 960. Doubling last keeps the
    // limit even; a rate of zero or less counts as 1 and gives a limit of 0.
    m_limit = std::size_t(std::max(1, sampleRate)) * referenceMs / 1000 * 2;
    m_queue.clear();
}

void Reference::played(const unsigned char *data, std::size_t bytes)
{
    if (!data || bytes == 0)
        return;
    m_queue.insert(m_queue.end(), data, data + bytes);
    if (m_queue.size() > m_limit) {
        // With a limit of 960, 900 bytes queued and 160 added, the oldest 100 go. An odd excess is
        // rounded up to whole 16-bit samples.
        std::size_t drop = m_queue.size() - m_limit;
        drop += drop % 2;
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(drop));
    }
}

std::vector<unsigned char> Reference::take(std::size_t bytes)
{
    // Zeros fill what the voice does not cover: 100 bytes queued and 160 asked for give 100 of
    // voice, then 60 of silence.
    std::vector<unsigned char> out(bytes, 0);
    const std::size_t n = std::min(bytes, m_queue.size());
    std::copy(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n), out.begin());
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
    return out;
}

} // namespace BXEchoCanceller
