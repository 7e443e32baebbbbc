// The real program in a process of its own, connected to a simulator, with a
// HOME of its own; and the measurement files it leaves there.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// Starts the program, which connects to 127.0.0.1:port at once; `extra` adds to
// the test's environment. False when it did not start.
inline bool StartProgramProcess(QProcess &p, quint16 port, const QString &home,
                                const QProcessEnvironment &extra, int timeoutMs)
{
    p.setProgram(qEnvironmentVariable("VPQCTL_BIN"));
    p.setArguments({"-a", "127.0.0.1", "-p", QString::number(port), "-c"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    p.setProcessEnvironment(env);
    p.start();
    return p.waitForStarted(timeoutMs);
}

// The measurement files under home, and the records (lines other than the
// header's) in all of them.
inline int MeasurementRecords(const QString &home, QStringList &files)
{
    int records = 0;
    QDirIterator it(home, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/Measured/")))
            continue;
        files << path;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            records += (!line.isEmpty() && !line.startsWith('#')) ? 1 : 0;
    }
    return records;
}
