#pragma once

#include <QDialog>

#include <memory>

class Settings;

namespace Ui {
class TF_Tutorial_REG_OPER;
}

// Help: how to put the printer into its REG OPER mode, so the PC can talk to
// it. Shows the operator password last read from the printer when it is not
// the printer's default.
class TF_Tutorial_REG_OPER : public QDialog {
    Q_OBJECT
  public:
    explicit TF_Tutorial_REG_OPER(Settings& settings, QWidget* parent = nullptr);
    ~TF_Tutorial_REG_OPER() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<Ui::TF_Tutorial_REG_OPER> ui_;
    Settings& settings_;
};
