// A library whose relocation holds the dynamic loader until the test lets it go, with the lock
// a new thread's making needs (unlike a constructor, run after it is let go): the resolver of its
// one indirect function, which the loader runs as it relocates the library, writes a byte to
// descriptor 501, then waits for one on descriptor 500 (the test puts its pipes there). The
// library is not relocated yet while the resolver runs: it calls the system directly.
namespace {
long systemCall(long number, long first, long second, long third)
{
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(first), "S"(second), "d"(third)
                     : "rcx", "r11", "memory");
    return result;
}

int held()
{
    return 1;
}
} // namespace

extern "C" {
using HeldFunction = int (*)();
HeldFunction brivaneHoldTheLoader()
{
    constexpr long read = 0;
    constexpr long write = 1;
    char byte = 1;
    if (systemCall(write, 501, reinterpret_cast<long>(&byte), 1) == 1) {
        while (systemCall(read, 500, reinterpret_cast<long>(&byte), 1) < 0) {
        }
    }
    return &held;
}

int brivaneHeldFunction() __attribute__((ifunc("brivaneHoldTheLoader")));
int (*volatile brivaneHeldUse)() = brivaneHeldFunction;
}
