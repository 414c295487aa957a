#pragma once

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velloran {

// The one failure type of the back-end API: an error answer (its status, the body's
// message and code) or a transport failure (status 0, code "network.unavailable"). Its
// text form names the type only; message is for the error-text mapping, never shown as is.
class AppApiException : public std::exception {
 public:
  AppApiException(int statusCode, QString message, std::optional<QString> code = std::nullopt)
      : statusCode(statusCode), message(std::move(message)), code(std::move(code)) {}

  const char *what() const noexcept override { return "AppApiException"; }

  int statusCode;
  QString message;
  std::optional<QString> code;

  // Set once the failure went to the error reporter as a network failure, so that the same
  // exception escaping later is not reported again as a crash. Copies share the mark.
  bool isReportedAsNetwork() const { return *reported_; }
  void markReportedAsNetwork() const { *reported_ = true; }

  static AppApiException networkUnavailable();

 private:
  std::shared_ptr<bool> reported_ = std::make_shared<bool>(false);
};

// A success answer whose body is not JSON.
class ApiFormatError : public std::runtime_error {
 public:
  ApiFormatError() : std::runtime_error("FormatException: the answer is not valid JSON") {}
};

// An answer that lacks a value a call reads itself, or holds it with another type.
class ApiTypeError : public std::runtime_error {
 public:
  explicit ApiTypeError(const std::string &what) : std::runtime_error(what) {}
};

// True for the failures the pipeline retries and maps: socket, TLS, the HTTP client itself
// (TransportError) and the time limit (TimeoutError).
bool isNetworkFailure(const std::exception_ptr &error);

// A short type name of a network failure for reports ("SocketError", "TlsError",
// "HttpClientError", "TimeoutError"); "Error" for anything else.
QString networkErrorTypeName(const std::exception_ptr &error);

}  // namespace velloran
