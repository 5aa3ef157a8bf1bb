#pragma once

#include <QString>

#include <functional>

enum TLogLevel { llOK = 0, llWarning = 1, llError = 2 };

// The scan thread's log callback into the main window; always called on the
// main thread.
using TLogProc = std::function<void(const QString& text, TLogLevel level)>;
