#include "ui/qml_engine.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QTimer>

#include "utils/socket_probe.h"
#include "widgets/service_presenters.h"

namespace velloran {
namespace {

// An answer that never touched the network: it fails on the next event-loop turn.
class RefusedReply final : public QNetworkReply {
 public:
  RefusedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation, QObject *parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setError(ContentAccessDenied, QStringLiteral("non-loopback host refused in this build"));
    QTimer::singleShot(0, this, [this] {
      setFinished(true);
      Q_EMIT errorOccurred(error());
      Q_EMIT finished();
    });
  }
  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }

 protected:
  qint64 readData(char *, qint64) override { return -1; }
};

// What QML loads over the network (images, XMLHttpRequest) in a loopback-only build: loopback
// hosts only, like every other request of such a build.
class LoopbackOnlyAccessManager final : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override {
    const QUrl url = request.url();
    if (!url.isLocalFile() && url.scheme() != QLatin1String("qrc") && !net::isLoopbackHostName(url.host())) {
      qInfo().noquote() << "[QmlNetwork] Refused " + url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
      return new RefusedReply(request, operation, this);
    }
    return QNetworkAccessManager::createRequest(operation, request, data);
  }
};

class LoopbackOnlyFactory final : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager *create(QObject *parent) override { return new LoopbackOnlyAccessManager(parent); }
};

}  // namespace

void prepareQmlEngine(QQmlEngine &engine) {
  // The module's qmldir sits at qrc:/Velloran/qmldir.
  engine.addImportPath(QStringLiteral("qrc:/"));
  if (net::loopbackOnlyBuild()) {
    static LoopbackOnlyFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
  }
  bindServicePresenters();
}

}  // namespace velloran
