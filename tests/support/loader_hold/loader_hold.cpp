// A library whose loading holds the dynamic loader until the test lets it go: its constructor,
// which the loader runs under its lock, writes a byte to the descriptor named in
// BRIVANE_LOADER_HOLD_ENTERED, then waits for one on the descriptor named in
// BRIVANE_LOADER_HOLD_RELEASE.
#include <cstdlib>
#include <unistd.h>

namespace {
__attribute__((constructor)) void holdTheLoader()
{
    const char *entered = std::getenv("BRIVANE_LOADER_HOLD_ENTERED");
    const char *release = std::getenv("BRIVANE_LOADER_HOLD_RELEASE");
    if (!entered || !release)
        return;
    char byte = 1;
    if (write(std::atoi(entered), &byte, 1) != 1)
        return;
    while (read(std::atoi(release), &byte, 1) < 0) {
    }
}
} // namespace
