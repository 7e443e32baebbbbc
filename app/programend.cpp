#include "programend.h"

#include <cstdio>
#include <cstdlib>

#include "clnttcpth.h"
#include "exitend.h"
#include "frontp.h"
#include "globalsu.h"
#include "savelogth.h"
#include "webfetch.h"

bool EndWorkers()
{
    // The unit is not to be left in remote control, its output perhaps on.
    if (!LinkWorker.isNull())
        LinkWorker->requestTerminate();
    // A web-status fetch stops at its next wait; a measurement file being
    // written is given its time, since its records would otherwise be lost.
    const bool linksEnded = TClntTcpTh::WaitForAllEnded(3000);
    const bool fetchesEnded = TWebStatusThread::EndAll(1000);
    const bool writesEnded = TSaveLogTH::EndAll(5000);
    return linksEnded && fetchesEnded && writesEnded;
}

void EndSessionAtExit()
{
    ArmEndAtExit([] {
        if (PsuFrontpF)
            PsuFrontpF->AppEndSession();
        if (!EndWorkers()) {
            // A link that hangs must not run on while the globals go away.
            std::fflush(nullptr);
            std::_Exit(1);
        }
    });
}
