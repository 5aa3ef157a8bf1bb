/*
 * Connects a download thread's three progress signals to a QProgressBar, with the bar as each
 * connection's context object: workBegin sets the range, work moves the value and workEnd fills
 * the bar when the size is known.
 */
#include "app/gui/DownloadProgressBar.h"

#include <QProgressBar>

#include <algorithm>
#include <limits>

#include "app/core/THttpQueryThread.h"

namespace {

// QProgressBar holds int values, so sizes above INT_MAX are clamped to it instead of wrapping
// negative.
int toBar(qint64 value) {
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

}  // namespace

void DownloadProgressBar::Attach(THttpQueryThread* download, QProgressBar* bar) {
    QObject::connect(download, &THttpQueryThread::workBegin, bar, [bar](qint64 max) {
        bar->setRange(0, max > 0 ? toBar(max) : 100);
        bar->setValue(0);
    });
    QObject::connect(download, &THttpQueryThread::work, bar, [bar](qint64 max, qint64 count) {
        // With an unknown size the count is folded into 0..99, e.g. 250 shows as 50; with a known
        // size the maximum grows whenever the count passes it.
        const int value = max > 0 ? toBar(count) : static_cast<int>(count % 100);
        if (bar->maximum() < value) {
            bar->setMaximum(value);
        }
        bar->setValue(value);
    });
    QObject::connect(download, &THttpQueryThread::workEnd, bar, [bar](qint64 max) {
        if (max > 0) {
            bar->setValue(toBar(max));
        }
    });
}
