// The journey through the extensions: a call placed with one click.
#include "journey.h"

using namespace E2E;

void TestJourney::extensionsCall()
{
    QSKIP("not written yet");
}
