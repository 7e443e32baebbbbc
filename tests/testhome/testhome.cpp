// Linked into every test program: before main() runs, HOME points at a fresh
// empty folder that is removed again at the end, so no test ever reads or
// writes the real user's configuration or data folders, and nothing one run
// leaves behind is seen by the next.
#include <QByteArray>
#include <QDir>
#include <cstdlib>
#include <unistd.h>

namespace {

struct TestHome {
    QByteArray path;
    TestHome()
    {
        QByteArray tmpl = QByteArray(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vpqctl-home-XXXXXX";
        if (char *dir = mkdtemp(tmpl.data())) {
            path = dir;
            setenv("HOME", dir, 1);
            // The per-user folder where running instances find each other
            // (mkdtemp made it the owner's only): one of its own, so tests
            // running side by side never meet.
            setenv("XDG_RUNTIME_DIR", dir, 1);
        } else {
            // Never fall back to the real home folder.
            setenv("HOME", "/nonexistent/vpqctl-test-home", 1);
        }
    }
    ~TestHome()
    {
        if (!path.isEmpty())
            QDir(QString::fromLocal8Bit(path)).removeRecursively();
    }
};

TestHome testHome;

} // namespace
