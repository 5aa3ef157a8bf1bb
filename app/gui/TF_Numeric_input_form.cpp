/*
 * Collects a cash amount from the keypad buttons or typing, checks it through CashAmountInput, and
 * sends it to the printer as a deposit or withdrawal in a background task. Each device call runs
 * under DeviceLock in the task's work function, and the result handler updates the labels and
 * buttons. On each show the dialog starts a read of the available cash, titles itself by
 * FOperation and resets the amount, so SetOperationKind must be called before showing.
 */
#include "app/gui/TF_Numeric_input_form.h"

#include <QMessageBox>
#include <QMutexLocker>

#include "app/core/BackgroundTask.h"
#include "app/core/DeviceLock.h"
#include "app/core/TKastraCashRegister.h"
#include "app/gui/DesignConstants.h"
#include "app/gui/TS.h"
#include "app/gui/TitleBarDrag.h"
#include "ui_TF_Numeric_input_form.h"

namespace {

// The result of one device call, carried from the work function to its handler: the cash read, or
// the error text when ok is false.
struct CashAnswer {
    bool ok = false;
    qint64 cash = 0;
    QString error;
};

}  // namespace

TF_Numeric_input_form::TF_Numeric_input_form(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      ui(std::make_unique<Ui::TF_Numeric_input_form>()) {
    ui->setupUi(this);
    // By default both calls go to the cash register's static functions; SetDevice replaces the
    // pair.
    FDevice = {&TKastraCashRegister::GetAvailableCashInRegister,
               &TKastraCashRegister::AddRemoveCashFromCashRegister};
    TitleBarDrag::Install(ui->FormTitleLayout);
    for (QPushButton* key :
         {ui->Button1, ui->Button2, ui->Button3, ui->Button4, ui->Button5, ui->Button6, ui->Button7,
          ui->Button8, ui->Button9, ui->Button13, ui->Button14}) {
        // Keys take no focus, so the amount edit keeps its cursor and selection while the keypad
        // is used.
        key->setFocusPolicy(Qt::NoFocus);
        connect(key, &QPushButton::clicked, this, [this, key] { AppendKey(key->text()); });
    }
    connect(ui->EditAmount, &QLineEdit::textChanged, this,
            &TF_Numeric_input_form::EditAmountChangeTracking);
    // Backspace key: drops the last character, then puts the cursor at the end.
    connect(ui->Button12, &QPushButton::clicked, this, [this] {
        QString text = ui->EditAmount->text();
        if (!text.isEmpty()) {
            text.chop(1);
            ui->EditAmount->setText(text);
        }
        ui->EditAmount->setCursorPosition(int(ui->EditAmount->text().size()));
    });
    connect(ui->ClearButton, &QPushButton::clicked, this, &TF_Numeric_input_form::ClearAmount);
    connect(ui->Button10, &QPushButton::clicked, this, &TF_Numeric_input_form::ActionClicked);
    // Cancel and the title-bar close both end the dialog with -1.
    connect(ui->Button11, &QPushButton::clicked, this, [this] { done(-1); });
    connect(ui->CloseApplicationButton, &QPushButton::clicked, this, [this] { done(-1); });
}

TF_Numeric_input_form::~TF_Numeric_input_form() = default;

void TF_Numeric_input_form::SetValidAmount(bool valid) {
    ui->Button10->setEnabled(valid);
}

void TF_Numeric_input_form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The read finishes asynchronously and then overwrites the waiting text in the cash label.
    ReadAvailableCash();
    TS::ApplyDropShadow(this);
    const bool deposit = FOperation == TCashOperation::coDeposit;
    ui->TitleText->setText(deposit ? QStringLiteral("Depunere numerar în casă")
                                   : QStringLiteral("Retragere numerar"));
    ui->Label1->setText(deposit ? QStringLiteral("Introduceți suma numerar de depus")
                                : QStringLiteral("Introduceți suma numerar de retras"));
    ui->Button10->setText(deposit ? QStringLiteral("Depunere") : QStringLiteral("Retragere"));
    TS::HighlightButton(ui->Button10,
                        deposit ? DesignConstants::ColorAccent : DesignConstants::ColorAlert);
    ClearAmount();
    // Overrides whatever the check made of the cleared text, so the action button always starts
    // disabled.
    SetValidAmount(false);
}

void TF_Numeric_input_form::ClearAmount() {
    ui->EditAmount->setText(CashAmountInput::kClearedText);
    ui->EditAmount->setFocus();
    ui->EditAmount->selectAll();
}

void TF_Numeric_input_form::EditAmountChangeTracking() {
    // The guard stops the replacement setText below from re-entering this check through
    // textChanged.
    if (FInChangeTracking) {
        return;
    }
    const CashAmountInput::EditCheck check = CashAmountInput::checkEdit(ui->EditAmount->text());
    SetValidAmount(check.validAmount);
    // The validity set above was judged on the text before this replacement.
    if (!check.replacement.isEmpty()) {
        FInChangeTracking = true;
        ui->EditAmount->setText(check.replacement);
        FInChangeTracking = false;
    }
}

void TF_Numeric_input_form::AppendKey(const QString& Key) {
    ui->EditAmount->setText(CashAmountInput::appendKey(ui->EditAmount->text(), Key));
    ui->EditAmount->setCursorPosition(int(ui->EditAmount->text().size()));
}

void TF_Numeric_input_form::ActionClicked() {
    qint64 value = 0;
    // Text that does not parse stops here with a warning, and nothing is sent.
    if (!CashAmountInput::parse(ui->EditAmount->text(), value)) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Suma invalida"));
        return;
    }
    // Disabled while the call runs so the amount cannot be sent twice; the handler enables it
    // again.
    ui->Button10->setEnabled(false);
    DoDepositRedrawOperationAsync(CashAmountInput::signedAmount(value, FOperation),
                                  [this](bool ok, const QString& error) {
                                      ui->Button10->setEnabled(true);
                                      if (ok) {
                                          accept();
                                      } else {
                                          QMessageBox::warning(this, windowTitle(), error);
                                      }
                                  });
}

void TF_Numeric_input_form::ReadAvailableCash() {
    // A read still pending is not started a second time.
    if (FCashReadRunning) {
        return;
    }
    FCashReadRunning = true;
    ui->LabelCashInFiscalDevice->setText(
        QStringLiteral("Se obține suma numerar disponibilă în casă..."));
    // The function is copied, so the work function never reads the dialog's members.
    const auto readCash = FDevice.readCash;
    BackgroundTask::Run<CashAnswer>(
        this,
        [readCash] {
            CashAnswer answer;
            // DeviceLock serialises this call with any other printer access that takes the same
            // lock.
            QMutexLocker locker(&DeviceLock::instance());
            answer.ok = readCash(answer.cash, answer.error);
            return answer;
        },
        [this](const CashAnswer& answer) {
            FCashReadRunning = false;
            if (answer.ok) {
                ui->LabelCashInFiscalDevice->setText(
                    CashAmountInput::availableCashText(answer.cash));
                // Cleared so an error tooltip from an earlier read does not stay.
                ui->LabelCashInFiscalDevice->setToolTip(QString());
            } else {
                ui->LabelCashInFiscalDevice->setText(answer.error);
                ui->LabelCashInFiscalDevice->setToolTip(answer.error);
            }
        });
}

void TF_Numeric_input_form::DoDepositRedrawOperationAsync(
    qint64 Amount, std::function<void(bool, const QString&)> OnDone) {
    // Copied for the same reason as in ReadAvailableCash; only the amount and this function reach
    // the work function.
    const auto addRemoveCash = FDevice.addRemoveCash;
    BackgroundTask::Run<CashAnswer>(
        this,
        [addRemoveCash, Amount] {
            CashAnswer answer;
            QMutexLocker locker(&DeviceLock::instance());
            answer.ok = addRemoveCash(Amount, answer.error);
            return answer;
        },
        [OnDone](const CashAnswer& answer) { OnDone(answer.ok, answer.error); });
}
