#include "bx_sip_prepare.h"

#include <dlfcn.h>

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

} // namespace

namespace BXSipPrepare {

void process()
{
    {
        const HeldNss nss;
        ms_srtp_init();
    }
    linphone_vcard_context_destroy(linphone_vcard_context_new());
}

} // namespace BXSipPrepare
