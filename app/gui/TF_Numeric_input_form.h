#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include "app/core/CashAmountInput.h"

namespace Ui {
class TF_Numeric_input_form;
}

// The modal dialog for cash put into the drawer or taken out of it, with the
// on-screen keypad and the cash the printer reports as available.
class TF_Numeric_input_form : public QDialog {
    Q_OBJECT
  public:
    explicit TF_Numeric_input_form(QWidget* parent = nullptr);
    ~TF_Numeric_input_form() override;

    // Set by the caller before showing.
    TCashOperation OperationKind() const { return FOperation; }
    void SetOperationKind(TCashOperation operation) { FOperation = operation; }

    // Enables the action button.
    void SetValidAmount(bool valid);
    // A keypad digit or ".".
    void AppendKey(const QString& Key);
    bool CashReadRunning() const { return FCashReadRunning; }

    // How the printer is reached; tests replace it.
    struct Device {
        std::function<bool(qint64& cash, QString& error)> readCash;
        std::function<bool(qint64 amount, QString& error)> addRemoveCash;
    };
    void SetDevice(Device device) { FDevice = std::move(device); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void EditAmountChangeTracking();
    void ClearAmount();
    void ActionClicked();
    void ReadAvailableCash();
    void DoDepositRedrawOperationAsync(qint64 Amount,
                                       std::function<void(bool, const QString&)> OnDone);

    std::unique_ptr<Ui::TF_Numeric_input_form> ui;
    TCashOperation FOperation = TCashOperation::coDeposit;
    // At most one cash read at a time; GUI thread only.
    bool FCashReadRunning = false;
    bool FInChangeTracking = false;
    Device FDevice;
};
