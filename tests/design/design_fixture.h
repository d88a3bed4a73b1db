#pragma once

#include "core/theme/theme_controller.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "support/temp_data_folder.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Widget tests: animation off (what a widget shows can be read at once), the application styled
// as at start, the light theme, a private data folder for the theme preference file.
class DesignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
    }
    void TearDown() override
    {
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows.append(w);
        for (const QPointer<QWidget> &w : windows)
            delete w.data(); // a window takes its dialogs with it
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A shown top-level window to put widgets in.
    QWidget *window(QSize size = QSize(900, 600))
    {
        auto *w = new QWidget;
        w->resize(size);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }

    static QColor pixel(QWidget *widget, QPoint at)
    {
        return widget->grab().toImage().pixelColor(at);
    }

    TempDataFolder m_folder;
};
