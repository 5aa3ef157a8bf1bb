#pragma once

class QWidget;
class SingleInstance;

// Creates the main window (implemented with it). It becomes the application's
// main form: it shows itself or goes to the tray as its command line says,
// and keeps `instance` to release it when it restarts after an update.
QWidget* createMainWindow(SingleInstance& instance);
