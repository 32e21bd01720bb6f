// The program's error types. Every error carries a message as a QString;
// what() gives it in UTF-8 for code that only knows std::exception.
#pragma once

#include <QString>

#include <exception>
#include <functional>

// The root of our errors; also the type of the general "UnKnown Error.".
class Exception : public std::exception {
public:
  explicit Exception(QString AMessage) : FMessage(std::move(AMessage)), FUtf8(FMessage.toUtf8()) {}
  const QString &Message() const noexcept { return FMessage; }
  const char *what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
};

class ETesselError : public Exception {
public:
  using Exception::Exception;
};

class EDirPathError : public ETesselError {
public:
  using ETesselError::ETesselError;
};

class ENetworkServerError : public ETesselError {
public:
  using ETesselError::ETesselError;
};

class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

inline const QString &GeneralErrorMessage() {
  static const QString msg = QStringLiteral("UnKnown Error.");
  return msg;
}

// Raises the general error "UnKnown Error.".
[[noreturn]] void RaiseGeneralError();
// Raises ETesselError with the message.
[[noreturn]] void RaiseSystemError(const QString &AMessage);
// Fails with EAssertionFailed carrying the message when the condition is false.
void TesselAssert(bool ACondition, const QString &AMessage);

// The message of any exception, for logging and reporting at a step's edge.
QString ExceptionMessage(const std::exception &E);

// The application's handler of errors that escape an event handler or a
// deferred step (the application object sets it at start). Handling logs
// nothing by itself; the caller has logged already.
using TApplicationErrorHandler = std::function<void(const QString &AMessage)>;
void SetApplicationErrorHandler(TApplicationErrorHandler AHandler);
// Hands the message to the handler when one is set; an error raised by the
// handler itself is dropped.
void HandleApplicationError(const QString &AMessage);
