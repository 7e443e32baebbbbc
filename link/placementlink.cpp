#include "placementlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#include "numtext.h"
#include "winmsg.h"

namespace {

const QByteArray Question = QByteArrayLiteral("PlacementQuery");
// Posted to a stand-in after the question: every answer came before it.
constexpr int EndOfAnswers = 0;

// Stands for the asking main window in this process: what the message window
// posts to it goes back over the connection.
class TPeerReply : public QObject, public TMessageWindow {
public:
    // Parented to the socket, so it is deleted with the connection, and its destructor unregisters
    // the handle.
    explicit TPeerReply(QLocalSocket *peer) : QObject(peer), m_peer(peer)
    {
        Handle = RegisterMessageWindow(this, this);
    }
    ~TPeerReply() override { UnregisterMessageWindow(Handle); }
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override
    {
        // Only FrontpCommand posts with wParam 1024 become a reply line, for example "1024 -150";
        // all other posts are ignored.
        if (msg == FrontpCommand && wParam == 1024) {
            m_peer->write(QByteArrayLiteral("1024 ") + QByteArray::number(qint64(lParam)) + '\n');
        } else if (msg == EndOfAnswers) {
            m_peer->disconnectFromServer();
        }
    }
    HWND Handle = 0;

private:
    QLocalSocket *m_peer;
};

// Collects one line of at most MaxLineBytes; false once the peer sent more
// than that without a line end.
bool TakeLine(QLocalSocket *s, QByteArray &buffer, QByteArray &line)
{
    // The read is capped so the buffer never exceeds MaxLineBytes + 1 (65) bytes. With 10 bytes
    // already held, at most 55 more are read. The line returned is trimmed, which also drops a CR.
    buffer += s->read(TPlacementLink::MaxLineBytes + 1 - buffer.size());
    const int end = buffer.indexOf('\n');
    if (end >= 0) {
        line = buffer.left(end).trimmed();
        return true;
    }
    line.clear();
    // 65 bytes without a line end is too long. Up to 64 keeps waiting for more.
    return buffer.size() <= TPlacementLink::MaxLineBytes;
}

} // namespace

// DefaultFolder may itself be empty when there is no runtime location; Listen and AskOthers then
// do nothing.
TPlacementLink::TPlacementLink(const QString &folder, HWND msgWindow, QObject *parent)
    : QObject(parent), m_folder(folder.isEmpty() ? DefaultFolder() : folder), m_msgWindow(msgWindow)
{
}

TPlacementLink::~TPlacementLink()
{
    if (m_server)
        m_server->close();   // removes our socket file
}

QString TPlacementLink::DefaultFolder()
{
    const QString run = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return run.isEmpty() ? QString() : run + QStringLiteral("/vpqctl/") + DisplayName();
}

QString TPlacementLink::DisplayName()
{
    const QString platform = QGuiApplication::platformName();
    // Wayland platforms are named by WAYLAND_DISPLAY, all others by DISPLAY.
    QString display = QString::fromLocal8Bit(qgetenv(platform.startsWith(QLatin1String("wayland")) ? "WAYLAND_DISPLAY" : "DISPLAY"));
    // ":0" is screen 0 of display 0, the same as ":0.0".
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    // Only a '.' after the last ':' counts, so "host.lan:1" becomes "host.lan:1.0". "wayland-0"
    // has no ':' and is kept as it is.
    if (colon >= 0 && display.indexOf(QLatin1Char('.'), colon) < 0)
        display += QStringLiteral(".0");
    // With platform "wayland" and display "wayland-0", the name is "wayland-wayland-0". Characters
    // outside letters, digits and ". : - _" become '_'.
    QString name = (platform.isEmpty() ? QStringLiteral("none") : platform) + QLatin1Char('-') + display;
    for (QChar &c : name) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           u == '.' || u == ':' || u == '-' || u == '_';
        if (!plain)
            c = QLatin1Char('_');
    }
    // A socket's whole path must stay short.
    return name.left(MaxDisplayNameChars);
}

QString TPlacementLink::SocketPrefix() { return QStringLiteral("VarnikQPSU_msgw_tmp-"); }

bool TPlacementLink::Listen()
{
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // For the default folder, the parent "vpqctl" folder is also set owner-only.
    QFile::setPermissions(m_folder, ownerOnly);
    if (m_folder == DefaultFolder())
        QFile::setPermissions(QFileInfo(m_folder).path(), ownerOnly);
    // The pid and this object's address in hex keep names distinct across processes and across
    // links in one process. They only form the file name.
    m_path = m_folder + QLatin1Char('/') + SocketPrefix() + QString::number(QCoreApplication::applicationPid()) +
             QLatin1Char('-') + QString::number(quintptr(this), 16);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Clears any file already at this path so listen can bind. On failure the path is cleared, so
    // ServerPath returns empty.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        delete m_server;
        m_server = nullptr;
        m_path.clear();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection, since one signal may stand for several.
        while (QLocalSocket *peer = m_server->nextPendingConnection())
            Answer(peer);
    });
    return true;
}

void TPlacementLink::Answer(QLocalSocket *peer)
{
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // Whatever happens, a peer is cut off after PeerTimeoutMs (3000 ms). The timer has the peer as
    // its context, so it is dropped if the peer goes first.
    QTimer::singleShot(PeerTimeoutMs, peer, [peer] { peer->abort(); peer->deleteLater(); });
    // Per-peer state is shared through pointers because the lambda is stored by value in the
    // connection.
    auto buffer = std::make_shared<QByteArray>();
    auto asked = std::make_shared<bool>(false);
    connect(peer, &QLocalSocket::readyRead, peer, [this, peer, buffer, asked] {
        QByteArray line;
        // One question per connection: after the first non-blank line, further input is read and
        // discarded.
        if (*asked) {
            peer->readAll();
            return;
        }
        if (!TakeLine(peer, *buffer, line)) {
            peer->abort();
            peer->deleteLater();
            return;
        }
        if (line.isEmpty())
            return;
        *asked = true;
        // Any other first line closes the connection without an answer.
        if (line != Question) {
            peer->disconnectFromServer();
            return;
        }
        auto *reply = new TPeerReply(peer);
        SendMessage(m_msgWindow, PlacementQuery, 0, reply->Handle);
        PostMessage(reply->Handle, EndOfAnswers, 0, 0);
    });
}

bool TPlacementLink::ParseAnswer(const QByteArray &line, int &left)
{
    // "1024 -150" gives -150. "1024 40000" fails the MaxCoordinate bound, and "1024" alone lacks
    // the space. TryParseInt ignores blanks, so "1024  7" is accepted.
    if (!line.startsWith("1024 "))
        return false;
    qint64 v = 0;
    if (!TryParseInt(QString::fromLatin1(line.mid(5)), v) || v < -MaxCoordinate || v > MaxCoordinate)
        return false;
    left = int(v);
    return true;
}

void TPlacementLink::AskOthers(HWND mainWindow)
{
    if (m_folder.isEmpty())
        return;
    const QFileInfoList peers =
        QDir(m_folder).entryInfoList({SocketPrefix() + QLatin1Char('*')}, QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    int asked = 0;
    for (const QFileInfo &fi : peers) {
        if (asked >= MaxPeers)
            break;
        // Our own socket and symbolic links are skipped and do not count toward MaxPeers.
        if (fi.absoluteFilePath() == QFileInfo(m_path).absoluteFilePath() || fi.isSymLink())
            continue;
        Ask(fi.absoluteFilePath(), mainWindow);
        ++asked;
    }
}

void TPlacementLink::Ask(const QString &path, HWND mainWindow)
{
    auto *s = new QLocalSocket(this);
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    ++m_pending;
    // An answer, a disconnect, an error or the timeout can each call this. The done flag makes
    // only the first one decrement m_pending and delete the socket; a disconnect raised by the
    // abort here returns at once.
    auto finish = [this, s, done] {
        if (*done)
            return;
        *done = true;
        --m_pending;
        s->abort();
        s->deleteLater();
    };
    connect(s, &QLocalSocket::connected, s, [s] { s->write(Question + '\n'); });
    connect(s, &QLocalSocket::readyRead, s, [s, buffer, finish, mainWindow] {
        QByteArray line;
        const bool ok = TakeLine(s, *buffer, line);
        // A blank line or an overlong one ends the question without an answer.
        if (ok && line.isEmpty() && buffer->indexOf('\n') < 0)
            return;   // more to come
        int left = 0;
        if (ok && ParseAnswer(line, left))
            PostMessage(mainWindow, FrontpCommand, 1024, left);
        finish();
    });
    // A window placed by an option closes without an answer.
    connect(s, &QLocalSocket::disconnected, s, finish);
    connect(s, &QLocalSocket::errorOccurred, s, [path, finish](QLocalSocket::LocalSocketError e) {
        // Nobody listens there any more: what a program that ended without
        // closing its socket left behind.
        if (e == QLocalSocket::ConnectionRefusedError && QFileInfo(path).fileName().startsWith(SocketPrefix()))
            QFile::remove(path);
        finish();
    });
    // The socket is the timer's context, so a finished question drops its timer.
    QTimer::singleShot(PeerTimeoutMs, s, finish);
    s->connectToServer(path);
}
