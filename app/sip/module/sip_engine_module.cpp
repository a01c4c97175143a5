// The engine module: the SIP engine and its stack, loaded by the program when the engine first
// starts (see DeferredSip).
#include "sip_engine.h"

extern "C" __attribute__((visibility("default"))) SipCommands *
brivane_sip_engine_create(SipEvents *events)
{
    return makeSipEngine(*events).release();
}
