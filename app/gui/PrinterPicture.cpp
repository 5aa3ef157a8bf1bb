/*
 * Renders named SVG drawings from the compiled-in resources into pixmaps of a requested height,
 * and puts them into labels.
 */
#include "app/gui/PrinterPicture.h"

#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE declares its function in the enclosing namespace: keep it
// at global scope.
static void initPictureResource() {
    Q_INIT_RESOURCE(OrvelPictures);
}

QString PrinterPicture::Path(const QString& name) {
    return QStringLiteral(":/orvel/pictures/") + name;
}

QPixmap PrinterPicture::Render(const QString& name, int height, qreal devicePixelRatio) {
    // Registers the resource before every render, so the ":/orvel/pictures/" path below resolves.
    initPictureResource();
    QSvgRenderer renderer(Path(name));
    const QSize natural = renderer.defaultSize();
    if (!renderer.isValid() || natural.isEmpty() || height <= 0) {
        return {};
    }
    // The width keeps the aspect ratio: a 200×100 drawing at height 110 becomes 220×110 logical
    // pixels, and at ratio 2.0 the backing pixmap is 440×220.
    const QSize logical(qRound(qreal(natural.width()) * height / natural.height()), height);
    QPixmap pixmap(logical * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // Transparent fill, so areas the drawing leaves unpainted show the label's background.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)));
    return pixmap;
}

void PrinterPicture::Show(QLabel* label, const QString& name, int height) {
    label->setPixmap(Render(name, height, label->devicePixelRatioF()));
}
