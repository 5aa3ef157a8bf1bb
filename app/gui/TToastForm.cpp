/*
 * Builds a frameless, always-on-top tool window showing an optional file name, a title and a body
 * as stacked plain-text labels over a painted rounded panel with a coloured stripe. The
 * constructor lays out the labels top-down, each placed two pixels below the previous one's
 * bottom. It then lets fitBody grow the window or cut the body, and finally places the window near
 * the primary screen's lower right corner. The window deletes itself when closed, either by a
 * click or by the single-shot timer set in AutoCloseAfter.
 */
#include "app/gui/TToastForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kStripeWidth = 6;
constexpr int kCornerRadius = 12;
// Text starts 28 px from the left edge, clear of the 6 px stripe.
constexpr int kTextLeft = kStripeWidth + 16 + 6;
constexpr int kBottomMargin = 16;
constexpr QRgb kBackground = 0xE6FFFFFF;  // white, 90 % opaque

}  // namespace

TToastForm::TToastForm(const QString& fileName, const QString& title, const QString& body,
                       int severity, QString restoreServer, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      stripe_(SeverityColour(severity)),
      restoreServer_(std::move(restoreServer)) {
    // ShowToast keeps no pointer to the notice, so deletion on close is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);

    int titleY = 16;
    if (!fileName.isEmpty()) {
        const QLabel* file =
            addLabel(QStringLiteral("LabelFileName"), fileName, 14, 18, 12, false, true);
        // bottom() is the label's last pixel row, so +1 gives the row below it and +2 adds a gap.
        // For example, a file label at 14 with height 18 puts the title at 34.
        titleY = file->geometry().bottom() + 1 + 2;
    }
    const QLabel* titleLabel =
        addLabel(QStringLiteral("LabelTitle"), title, titleY, 26, 14, true, false);
    const int bodyY = titleLabel->geometry().bottom() + 1 + 2;
    // The body first gets all the room left within the default height. With no file name, the
    // title spans rows 16 to 41, so the body starts at 44 and is 140 - 44 - 16 = 80 px high.
    fitBody(addLabel(QStringLiteral("LabelBody"), body, bodyY, kHeight - bodyY - kBottomMargin, 13,
                     false, false),
            bodyY);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // height() is used rather than kHeight because fitBody may have grown the window. The
        // offsets are taken from the full screen geometry.
        move(area.x() + area.width() - kWidth - 20, area.y() + area.height() - height() - 60);
    }
}

void TToastForm::fitBody(QLabel* body, int y) {
    // Polishing first applies the style sheet and font, so heightForWidth measures with the font
    // the label will actually use.
    body->ensurePolished();
    const QString text = body->text();
    const int width = body->width();
    const int room = kMaxHeight - y - kBottomMargin;
    if (body->heightForWidth(width) > room) {
        // The longest beginning that fits with the ellipsis, cut at a blank
        // where there is one.
        int low = 0;
        int high = static_cast<int>(text.size());
        // Binary search on prefix length. low holds the longest length found to fit so far, and
        // rounding middle up guarantees progress when high is low + 1.
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            body->setText(text.left(middle) + QChar(0x2026));
            if (body->heightForWidth(width) <= room) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        // Cuts back to the last blank only when it lies past the middle of the fitted prefix, and
        // lastIndexOf's -1 for no blank falls through to low. For example, with low at 100 a blank
        // at 80 is used but one at 30 is not.
        const int blank = static_cast<int>(text.left(low).lastIndexOf(QLatin1Char(' ')));
        body->setText(text.left(blank > low / 2 ? blank : low).trimmed() + QChar(0x2026));
        setToolTip(text);
        // The notice never takes the focus, and Qt shows tooltips only on
        // the active window unless told otherwise.
        setAttribute(Qt::WA_AlwaysShowToolTips);
    }
    // This is also reached when nothing was cut. The label grows to its text's height but never
    // shrinks below its initial height, and the window grows with it while staying at least
    // kHeight tall.
    const int needed = body->heightForWidth(width);
    body->resize(width, std::max(body->height(), needed));
    setFixedSize(kWidth, std::max(kHeight, y + body->height() + kBottomMargin));
}

QLabel* TToastForm::addLabel(const QString& objectName, const QString& text, int y, int height,
                             int pixelSize, bool bold, bool italic) {
    auto* label = new QLabel(text, this);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(kTextLeft, y, kWidth - kTextLeft - 16, height);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // The whole notice is one click target.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void TToastForm::AutoCloseAfter(int ms) {
    // A repeated call restarts the one timer rather than creating another.
    if (ms <= 0) {
        return;
    }
    if (autoCloseTimer_ == nullptr) {
        autoCloseTimer_ = new QTimer(this);
        autoCloseTimer_->setSingleShot(true);
        connect(autoCloseTimer_, &QTimer::timeout, this, &QWidget::close);
    }
    autoCloseTimer_->start(ms);
}

QRgb TToastForm::SeverityColour(int severity) {
    switch (severity) {
        case 1:
            return 0xFFFFC107;
        case 2:
            return 0xFFDC3545;
        default:
            return 0xFF17A2B8;
    }
}

void TToastForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Square on the left, where the stripe is; rounded on the right.
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    QPainterPath leftHalf;
    // Uniting with a plain rectangle over the left half fills in the rounded left corners.
    leftHalf.addRect(QRectF(0, 0, width() / 2.0, height()));
    painter.fillPath(background.united(leftHalf), QColor::fromRgba(kBackground));
    painter.fillRect(QRect(0, 0, kStripeWidth, height()), QColor::fromRgba(stripe_));
}

void TToastForm::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!restoreServer_.isEmpty()) {
        // The restore request goes out before the notice closes. With an empty server name, a
        // click only closes the notice.
        RestoreListener::sendRestore(restoreServer_, 200);
    }
    if (autoCloseTimer_ != nullptr) {
        autoCloseTimer_->stop();
    }
    close();
}

void ShowToast(const QString& fileName, const QString& title, const QString& body, int severity,
               int ms) {
    // With no parent, the notice is its own top-level window. AutoCloseAfter comes after show, so
    // the display time counts from when the notice appears.
    auto* toast = new TToastForm(fileName, title, body, severity);
    toast->show();
    toast->AutoCloseAfter(ms);
}
