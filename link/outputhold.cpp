/*
 * Holds the check state in three process-wide values: an ask not yet answered, a count of checks
 * handed to the link, and whether the last ask was refused.
 */
#include "outputhold.h"

namespace {
bool Asked = false;
int Pending = 0;
bool Refused = false;
}

void OutputCheckAsked() { Asked = true; }

void OutputCheckQueued()
{
    Asked = false;
    Refused = false;
    ++Pending;
}

void OutputCheckRefused()
{
    Asked = false;
    Refused = true;
}

void OutputCheckEnded()
{
    if (Pending > 0)
        --Pending;
}

void ResetOutputHold()
{
    Asked = false;
    Pending = 0;
    Refused = false;
}

bool OutputHeldForCheck() { return Asked || Pending > 0; }

bool LastOutputCheckRefused() { return Refused; }
