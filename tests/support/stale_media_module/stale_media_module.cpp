// A media module from another build, for the program's module check: it names another version
// (STALE_VERSION), or none at all. Its backend must never be made: making it ends the process.
#include <cstdlib>

#ifdef STALE_VERSION
extern "C" __attribute__((visibility("default"))) const char brivane_media_version[] =
    STALE_VERSION;
#endif

extern "C" __attribute__((visibility("default"))) void *brivane_media_create()
{
    std::abort();
}
