#include "bx_sip_prepare.h"

#include <dlfcn.h>

#include <thread>

extern "C" {
int ms_srtp_init(void);
// The library's vCard context: making one loads the vCard grammar, which the library keeps for
// the process.
struct _LinphoneVcardContext *linphone_vcard_context_new(void);
void linphone_vcard_context_destroy(struct _LinphoneVcardContext *context);
}

namespace {

// NSS set up for as long as it lives, with the flags the cipher library uses (NSS_NoDB_Init's),
// when NSS is in the process (the cipher library brought it); nothing otherwise.
class HeldNss
{
public:
    HeldNss()
    {
        m_library = dlopen("libnss3.so", RTLD_LAZY | RTLD_NOLOAD);
        if (!m_library)
            return;
        using Init =
            void *(*)(const char *, const char *, const char *, const char *, void *, unsigned int);
        const auto init = reinterpret_cast<Init>(dlsym(m_library, "NSS_InitContext"));
        m_shutdown = reinterpret_cast<Shutdown>(dlsym(m_library, "NSS_ShutdownContext"));
        // NSS_INIT_READONLY | NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB | NSS_INIT_FORCEOPEN |
        // NSS_INIT_OPTIMIZESPACE
        constexpr unsigned int flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x20;
        if (init && m_shutdown)
            m_context = init("", "", "", "", nullptr, flags);
    }
    ~HeldNss()
    {
        if (m_context)
            m_shutdown(m_context);
        if (m_library)
            dlclose(m_library);
    }
    HeldNss(const HeldNss &) = delete;
    HeldNss &operator=(const HeldNss &) = delete;

private:
    using Shutdown = int (*)(void *);
    void *m_library = nullptr;
    Shutdown m_shutdown = nullptr;
    void *m_context = nullptr;
};

// The XML library's set-up (its static tables: a few milliseconds), which the library's core
// does as it is made and undoes as it goes: set up once more here and never undone, the core's
// own set-up only counts it. Nothing when the XML library is not the one the SIP library was
// built with.
void holdXmlLibrary()
{
    using Initialize = void (*)(const char *, const char *, void *, void *);
    const auto initialize = reinterpret_cast<Initialize>(dlsym(
        RTLD_DEFAULT, "_ZN11xercesc_3_216XMLPlatformUtils10InitializeEPKcS2_PNS_12PanicHandlerEPNS_"
                      "13MemoryManagerE"));
    if (!initialize)
        return;
    try {
        initialize("en_US", nullptr, nullptr, nullptr);
    } catch (...) {
        // The core's own set-up meets the same fault and says so.
    }
}

} // namespace

namespace BXSipPrepare {

void process()
{
    // Each of its own libraries: done side by side.
    std::thread xml(holdXmlLibrary);
    std::thread vcard([] { linphone_vcard_context_destroy(linphone_vcard_context_new()); });
    {
        const HeldNss nss;
        ms_srtp_init();
    }
    vcard.join();
    xml.join();
}

} // namespace BXSipPrepare
