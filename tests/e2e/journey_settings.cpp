// The journey through the settings, and the sign-out.
#include "journey.h"

using namespace E2E;

void TestJourney::settings()
{
    QSKIP("not written yet");
}

void TestJourney::signOut()
{
    QSKIP("not written yet");
}
