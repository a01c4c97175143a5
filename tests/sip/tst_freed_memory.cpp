// Heap freed in bulk in the middle of the heap, as the SIP stack's parser leaves it after reading
// a hostile message (wherever the message was then dropped), goes back to the system once the
// SIP thread comes to rest, instead of staying with the allocator.

#include "bx_sip_guard.h"
#include "bx_sip_pacer.h"
#include "process_memory.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double residentMB()
{
    return ProcessMemory::residentKiB() / 1024.0;
}

// Some 48 MB in blocks of a few KB, written to, then freed while a block made after them stays:
// the freed memory sits below a live block, where free() does not give it back by itself.
// Returns the block that stays.
void *freeInTheMiddle()
{
    constexpr std::size_t block = 4000;
    std::vector<void *> blocks;
    for (std::size_t made = 0; made < (std::size_t(48) << 20); made += block) {
        void *memory = std::malloc(block);
        std::memset(memory, 0x5a, block);
        blocks.push_back(memory);
    }
    void *kept = std::malloc(block);
    std::memset(kept, 0x5a, block);
    for (void *memory : blocks)
        std::free(memory);
    return kept;
}

} // namespace

class TestFreedMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handedBackAtRest_data()
    {
        QTest::addColumn<bool>("throughThePacer");
        QTest::newRow("asked directly") << false;
        QTest::newRow("the SIP thread comes to rest") << true;
    }

    void handedBackAtRest()
    {
        QFETCH(bool, throughThePacer);
        // What was freed before is not this row's.
        BXSipGuard::releaseFreedMemory();
        const double before = residentMB();
        void *kept = freeInTheMiddle();
        const double held = residentMB();
        QVERIFY2(held > before + 40,
                 qPrintable(QStringLiteral("%1 -> %2 MB").arg(before).arg(held)));
        if (throughThePacer) {
            // Nothing under way: the pace turns to rest after its grace.
            BXSipPacer pacer([] {}, [] { return false; }, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(residentMB() < held - 40, 20000);
        } else {
            BXSipGuard::releaseFreedMemory();
            QVERIFY2(residentMB() < held - 40,
                     qPrintable(QStringLiteral("%1 -> %2 MB").arg(held).arg(residentMB())));
        }
        std::free(kept);
    }
};

QTEST_MAIN(TestFreedMemory)
#include "tst_freed_memory.moc"
