#pragma once

#include <QString>
#include <QStringList>

namespace velloran::test {

// Gives a test its own empty <system root>/Library, /var and /tmp, so tests of the root
// programs never see each other's files or a stale tree from an earlier run. The tool
// stand-ins elsewhere under the system root stay visible.
//
// As root it enters a private mount namespace once per process and binds fresh folders over
// the three; children started afterwards share the view. Without mount namespaces it empties
// the three folders in place instead.
class IsolatedSystemRoot {
 public:
  IsolatedSystemRoot() = default;
  ~IsolatedSystemRoot();
  IsolatedSystemRoot(const IsolatedSystemRoot&) = delete;
  IsolatedSystemRoot& operator=(const IsolatedSystemRoot&) = delete;

  // Starts over with empty folders. Returns an error text, empty on success.
  QString reset();

  static QString root();

 private:
  void release();
  QStringList backing_;
  bool bound_ = false;
};

}  // namespace velloran::test
