// Placement beside the other running instances, across processes. Every
// instance listens on a local socket in a per-user folder of its display (only
// windows on one screen can line up); a new instance asks
// each of the others where its main window stands and moves beside the
// right-most one that answers.
//
// On the wire, one short line each way:
//   question  "PlacementQuery\n"
//   answer    "1024 <left edge>\n"   (nothing when the answering window was
//                                     placed by an option)
// Only these texts cross: no handle or address of one process ever reaches
// the other. The question goes to this instance's message window through a
// stand-in window registered for the connection, so the message window
// answers it as it would any other asker.
#pragma once

#include <QObject>
#include <QString>

#include "globalsu.h"

class QLocalServer;
class QLocalSocket;

class TPlacementLink : public QObject {
    Q_OBJECT
public:
    // Longest line taken from a peer, and how long a peer may take.
    static constexpr int MaxLineBytes = 64;
    static constexpr int PeerTimeoutMs = 3000;
    // At most this many other instances are asked.
    static constexpr int MaxPeers = 64;
    // A left edge outside this range is not a window position.
    static constexpr int MaxCoordinate = 32767;

    // `folder` empty: the per-user default. `msgWindow` answers the questions.
    TPlacementLink(const QString &folder, HWND msgWindow, QObject *parent = nullptr);
    ~TPlacementLink() override;

    // The user's runtime folder (only its owner may enter) with a folder of
    // ours in it, and in that one folder for each display.
    static QString DefaultFolder();
    // The display this program shows on, as a file name.
    static QString DisplayName();
    static constexpr int MaxDisplayNameChars = 40;
    // Socket names start with the message window's caption.
    static QString SocketPrefix();

    bool Listen();
    QString ServerPath() const { return m_path; }
    // Asks every other instance; each answer is posted to `mainWindow` as
    // FrontpCommand 1024 with the peer's left edge.
    void AskOthers(HWND mainWindow);
    int PendingQuestions() const { return m_pending; }

    // "1024 <n>" with n a whole number in range; false for anything else.
    static bool ParseAnswer(const QByteArray &line, int &left);

private:
    void Answer(QLocalSocket *peer);
    void Ask(const QString &path, HWND mainWindow);

    QString m_folder;
    QString m_path;
    HWND m_msgWindow;
    QLocalServer *m_server = nullptr;
    int m_pending = 0;
};
