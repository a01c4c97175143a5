// The engine module: the SIP engine and its stack, loaded by the program when the engine first
// starts (see DeferredSip).
#include "bx_sip_prepare.h"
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

// What the library sets up once per process (see BXSipPrepare), run here, on the worker that
// loads the module. Called once, after the version check, before the first engine is made.
extern "C" __attribute__((visibility("default"))) void brivane_sip_engine_prepare()
{
    BXSipPrepare::process();
}
