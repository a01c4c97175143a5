// The journey through SMS and chat.
#include "journey.h"

using namespace E2E;

void TestJourney::sms()
{
    QSKIP("not written yet");
}

void TestJourney::chat()
{
    QSKIP("not written yet");
}
