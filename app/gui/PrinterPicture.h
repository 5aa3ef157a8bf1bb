#pragma once

#include <QPixmap>
#include <QString>

class QLabel;

// Our own drawings of the printer (its display and keys at each step of the
// REG OPER help, the paper and cable faults), kept as SVG in the resources
// under ":/orvel/pictures/" and drawn at the size a window needs.
class PrinterPicture {
  public:
    // The resource path of a drawing, e.g. "paper.svg".
    static QString Path(const QString& name);

    // The drawing `height` logical pixels high, its width in proportion,
    // sharp at `devicePixelRatio`. Null when the drawing is missing.
    static QPixmap Render(const QString& name, int height, qreal devicePixelRatio = 1.0);

    // Puts the drawing into `label` at the label's screen density.
    static void Show(QLabel* label, const QString& name, int height);
};
