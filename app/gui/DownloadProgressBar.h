#pragma once

class QProgressBar;
class THttpQueryThread;

// Lets a progress bar follow a file download: range from the expected size
// (0..100 cycling when the size is unknown), full at the end.
class DownloadProgressBar {
  public:
    static void Attach(THttpQueryThread* download, QProgressBar* bar);
};
