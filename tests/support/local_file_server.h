#pragma once

#include <QDir>
#include <QString>
#include <QTcpServer>

namespace velloran::test {

// Serves the files of one folder over plain HTTP on 127.0.0.1 (GET /<name>; anything else 404),
// for views that load pictures from a web address. Counts the connections it accepted.
class LocalFileServer : public QTcpServer {
 public:
  explicit LocalFileServer(QString folder);
  bool start();  // on a port the system picks
  QString origin() const;  // "http://127.0.0.1:PORT"
  int connections() const { return connections_; }

 private:
  void serve(class QTcpSocket *socket);
  QDir folder_;
  int connections_ = 0;
};

}  // namespace velloran::test
