#pragma once

#include <QString>

// Trimming as the application's texts need it: blanks and every control
// character (tabs, CR, LF) at both ends.
class TextTrim {
  public:
    static QString BlanksAndControls(const QString& text);
};
