#pragma once
// One Fennark per user. The first start takes a lock file in the user's runtime folder (a lock
// left by an instance that died is recognised and taken over) and listens on a local socket
// beside it; a later start finds the lock held, hands its dump file (or none) to the running
// instance through the socket, and ends.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace fennark {

class SingleInstance {
 public:
  enum class Role {
    First,       // this process runs the program
    HandedOver,  // another instance runs and has the command line
    Failed,      // another instance holds the lock but did not answer in time: nothing was handed over
  };

  // folder: where the lock and the socket live; "" for the user's runtime folder.
  explicit SingleInstance(QString folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Becomes the first instance, or hands dumpFile ("" for none; a relative path is taken from
  // this process's working folder) to the running one, waiting at most timeout for it.
  // *error says why when Failed.
  Role Start(const std::string& dumpFile, std::chrono::milliseconds timeout, std::string* error);

  // First instance: what a later start handed over, on the user-interface thread, in the order
  // they came. Hand-overs that came before this is set are delivered once it is set.
  void SetReceiver(std::function<void(const std::string& dumpFile)> receiver);

  // Later start: the path Start handed over (or tried to), absolute; "" for none.
  const std::string& HandedPath() const { return handedPath_; }

  QString LockFilePath() const;
  QString SocketPath() const;

 private:
  void Accept();
  void Read(QLocalSocket* socket);
  void Deliver();

  QString folder_;
  std::string handedPath_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const std::string&)> receiver_;
  std::vector<std::string> waiting_;
};

}  // namespace fennark
