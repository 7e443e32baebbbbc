// Linked into every test program: discovery datagrams may go to loopback
// addresses only, also when a test is run by hand outside CTest.
#include <QByteArray>
#include <QtGlobal>

namespace {
const bool loopbackOnly = qputenv("VPQCTL_UDP_LOOPBACK_ONLY", QByteArray("1"));
}
