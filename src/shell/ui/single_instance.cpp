#include "shell/ui/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fennark {

namespace {

// A hand-over: the file's path as 4 bytes of length (big-endian) and the path's bytes; the
// running instance answers with one byte once it has read it, and the later start, if it still
// waits, confirms with one byte of its own. Only a confirmed hand-over is opened: a start that
// gave up waiting (and said so) leaves nothing behind that a stopped instance would open on
// waking up.
constexpr char kTaken = 'K';
constexpr char kConfirmed = 'G';
constexpr quint32 kMaxPathBytes = 64 * 1024;

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace

SingleInstance::SingleInstance(QString folder) : folder_(std::move(folder)) {
  if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::~SingleInstance() {
  // The socket goes before the lock, so a start that finds the lock free finds no listener.
  server_.reset();
  lock_.reset();
}

QString SingleInstance::LockFilePath() const { return folder_ + QStringLiteral("/fennark.lock"); }
QString SingleInstance::SocketPath() const { return folder_ + QStringLiteral("/fennark.socket"); }

SingleInstance::Role SingleInstance::Start(const std::string& dumpFile, std::chrono::milliseconds timeout,
                                            std::string* error) {
  if (folder_.isEmpty()) {
    if (error) *error = "no runtime folder for the single-instance lock; running without it";
    return Role::First;
  }
  lock_ = std::make_unique<QLockFile>(LockFilePath());
  // Held for the whole run, however long: only a lock whose process has gone is stale.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    // Ours alone now: a socket file left behind by an instance that died can go.
    QLocalServer::removeServer(SocketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { Accept(); });
    if (!server_->listen(SocketPath())) {
      if (error) *error = "cannot listen on " + SocketPath().toStdString() + ": " + server_->errorString().toStdString();
      server_.reset();
    }
    return Role::First;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    if (error) *error = "cannot take the single-instance lock " + LockFilePath().toStdString() + "; running without it";
    lock_.reset();
    return Role::First;
  }
  lock_.reset();
  handedPath_ = AbsolutePath(dumpFile);

  // Another instance runs: it may still be starting, so its socket gets a few tries.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto left = [&deadline] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(ms.count(), 0));
  };
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(std::min(left(), 500))) break;
    if (left() == 0) {
      if (error) *error = "Fennark is already running but does not answer (" + socket.errorString().toStdString() + ")";
      return Role::Failed;
    }
    socket.abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const QByteArray path = QByteArray::fromStdString(handedPath_);
  QByteArray message(4, '\0');
  qToBigEndian(static_cast<quint32>(path.size()), message.data());
  message += path;
  socket.write(message);
  if (!socket.waitForBytesWritten(left())) {
    if (error) *error = "cannot hand the command line to the running Fennark (" + socket.errorString().toStdString() + ")";
    return Role::Failed;
  }
  while (socket.bytesAvailable() < 1 && left() > 0 && socket.waitForReadyRead(left())) {
  }
  char answer = 0;
  if (!socket.getChar(&answer) || answer != kTaken) {
    if (error) *error = "the running Fennark does not answer";
    socket.abort();
    return Role::Failed;
  }
  socket.putChar(kConfirmed);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return Role::HandedOver;
}

void SingleInstance::SetReceiver(std::function<void(const std::string& dumpFile)> receiver) {
  receiver_ = std::move(receiver);
  if (receiver_ && !waiting_.empty() && server_) QTimer::singleShot(0, server_.get(), [this] { Deliver(); });
}

void SingleInstance::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Read(socket); });
    // A confirmation that came with the end of the connection is still read.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] {
      Read(socket);
      socket->deleteLater();
    });
    Read(socket);
  }
}

void SingleInstance::Read(QLocalSocket* socket) {
  // "path": what was read, waiting for the confirmation; "done": nothing more to read. While the
  // server goes (its sockets with it) nothing is taken.
  if (!server_ || socket->property("done").toBool()) return;
  if (!socket->property("path").isValid()) {
    if (socket->bytesAvailable() < 4) return;
    const QByteArray head = socket->peek(4);
    const quint32 size = qFromBigEndian<quint32>(head.constData());
    if (size > kMaxPathBytes) {
      socket->setProperty("done", true);
      socket->abort();
      return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
    socket->read(4);
    socket->setProperty("path", socket->read(size));
    socket->write(&kTaken, 1);
    socket->flush();
  }
  char confirmation = 0;
  if (!socket->getChar(&confirmation)) return;
  socket->setProperty("done", true);
  if (confirmation == kConfirmed) {
    waiting_.push_back(socket->property("path").toByteArray().toStdString());
    // Delivered from the event loop, not from inside the socket's signal.
    QTimer::singleShot(0, server_.get(), [this] { Deliver(); });
  }
  socket->disconnectFromServer();
}

void SingleInstance::Deliver() {
  if (!receiver_) return;
  std::vector<std::string> handed;
  handed.swap(waiting_);
  for (const std::string& file : handed) receiver_(file);
}

}  // namespace fennark
