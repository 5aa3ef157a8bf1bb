#pragma once

#include <QDialog>

#include <memory>

#include "app/core/AnafExportRange.h"

class TAnafZExporter;

namespace Ui {
class TF_XML_Export;
}

// The dialog in which the operator exports the printer's ANAF files of a
// month, a date range or a Z range into a folder of their own.
class TF_XML_Export : public QDialog {
    Q_OBJECT
  public:
    explicit TF_XML_Export(QWidget* parent = nullptr);
    ~TF_XML_Export() override;

    TXMLRangeType ReportsRangeType() const { return FReportsRangeType; }
    void SetReportsRangeType(TXMLRangeType value);

    // The dialog's fields as one selection.
    AnafExportSelection Selection() const;
    TAnafZExporter* Exporter() const { return FExporter.get(); }

  public slots:
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void StartButton_Click();
    void WireExporter(const QString& Folder, int StartZ, int StopZ);
    void ShowIdle();

    std::unique_ptr<Ui::TF_XML_Export> ui;
    std::unique_ptr<TAnafZExporter> FExporter;
    TXMLRangeType FReportsRangeType = TXMLRangeType::MonthRange;
};
