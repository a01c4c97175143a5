// The engine module: the SIP engine and its stack, loaded by the program when the engine first
// starts (see DeferredSip).
#include "sip_engine.h"
#include "sip_module_build.h"

// The version of the interface this module was built for, read by the program before it calls
// anything here.
extern "C" __attribute__((visibility("default"))) const char brivane_sip_engine_version[] =
    BRIVANE_SIP_MODULE_VERSION;

extern "C" __attribute__((visibility("default"))) SipCommands *
brivane_sip_engine_create(SipEvents *events)
{
    return makeSipEngine(*events).release();
}

// The media library's SRTP set-up (the cipher library's self-tests, a tenth of a second or more)
// is process-wide and, once done, kept while any engine uses it: run here, on the worker that
// loads the module, it no longer holds up the engine's start and its first registration. Called
// once, after the version check, before the first engine is made.
extern "C" int ms_srtp_init(void);
extern "C" __attribute__((visibility("default"))) void brivane_sip_engine_prepare()
{
    ms_srtp_init();
}
