#pragma once

#include <cstdint>
#include <string>

// What the folder watcher (values 0 to 5) and the ANAF exporter (6 to 10)
// tell the host. The values cross the library boundary as 32-bit integers and
// must never be renumbered.
enum class EProcessingEvent : std::int32_t {
    MonitoringStarted = 0,
    MonitoringEnded = 1,
    MonitoringError = 2,
    FileProcessed = 3,
    FileDeleteFailed = 4,
    FileFailed = 5,
    AnafExportStarted = 6,
    AnafFileWritten = 7,
    AnafExportError = 8,
    AnafExportCancelled = 9,
    AnafExportFinished = 10,
};

// The host's event function. It runs on the watcher's or the exporter's own
// thread; the text is valid only during the call. Null means no events.
extern "C" {
typedef void (*ProcessingEventCallback)(EProcessingEvent event, const wchar_t* text);
}

// Sends one event when the host asked for events.
inline void sendProcessingEvent(ProcessingEventCallback callback, EProcessingEvent event,
                                const std::wstring& text) {
    if (callback != nullptr) {
        callback(event, text.c_str());
    }
}
