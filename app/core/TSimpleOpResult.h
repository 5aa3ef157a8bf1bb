#pragma once

#include <QString>

#include <functional>

class QObject;

// The result of one background printer operation of the application.
struct TSimpleOpResult {
    bool Success = false;
    QString ErrorMessage;
};

// Completion handler of a background operation: (Sender, OpName, R).
using TSimpleOpDoneEvent =
    std::function<void(QObject* Sender, const QString& OpName, const TSimpleOpResult& R)>;
