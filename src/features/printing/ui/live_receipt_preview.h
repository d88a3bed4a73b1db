#pragma once

#include "features/printing/printer_profile.h"
#include "models/app_settings.h"
#include "models/receipt_data.h"

#include <QDateTime>
#include <QWidget>

class LogoPreview;
class PrinterProfileRepository;
class QLabel;
class QVBoxLayout;
class ReceiptMarkupText;
class ReceiptPaperFrame;

// Beside the business settings: what a customer bill looks like with those settings, a sample
// dine-in bill of three items laid out by the same formatter as real bills, at the default
// printer's paper width. Reads the settings and the default printer; writes nothing. The host
// hands it every edit (setSettings) and it redraws at once.
class LiveReceiptPreview final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PanelWidth = 380;

    // `profiles` null: the process-wide printer profiles.
    explicit LiveReceiptPreview(const AppSettings &settings, QWidget *parent = nullptr,
                                PrinterProfileRepository *profiles = nullptr);

    void setSettings(const AppSettings &settings);
    [[nodiscard]] const AppSettings &settings() const { return m_settings; }
    [[nodiscard]] const PrinterCapabilities &capabilities() const { return m_capabilities; }

    // The sample bill for the current settings, timed now.
    [[nodiscard]] ReceiptData buildSampleReceiptData() const;
    [[nodiscard]] static ReceiptData sampleReceiptData(const AppSettings &settings,
                                                       const QDateTime &now);
    // The sheet with the sample bill as it is shown now.
    [[nodiscard]] ReceiptPaperFrame *receipt() const { return m_frame; }
    [[nodiscard]] QString receiptText() const;
    [[nodiscard]] QString widthText() const;

    // Takes the default printer's capabilities; none or a failed look-up keeps 80 mm, silently.
    void loadDefaultProfileCapabilities();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void redraw();

    AppSettings m_settings;
    PrinterProfileRepository *m_profiles;
    PrinterCapabilities m_capabilities;
    QLabel *m_width;
    QVBoxLayout *m_paperColumn;
    LogoPreview *m_logo = nullptr;
    ReceiptMarkupText *m_text;
    ReceiptPaperFrame *m_frame;
};
