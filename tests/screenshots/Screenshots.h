#pragma once
// Demo windows for the screenshot program. Each UI area registers its demos
// from its own demo_<area>.cpp:
//   QIRO_SCREENSHOT("uikit_controls", [] { return new CMyDemo; });
// The program shows each widget, lets it settle and saves <name>.png.
#include <functional>

#include <QString>

class QWidget;

struct ScreenshotDemo {
    QString name;
    // Builds the widget to show (the program owns and deletes it).
    std::function<QWidget*()> make;
    // Runs after the widget is shown and before the picture is taken
    // (focus, hover, opened pop-ups); returns the widget to grab, or null
    // for the shown widget itself.
    std::function<QWidget*(QWidget*)> prepare;
};

bool registerScreenshot(const ScreenshotDemo& demo);

// A hidden label holding what the screen shows over the widget's frame, for
// demos whose pop-ups are windows of their own; owned by the widget.
QWidget* grabScreenAround(QWidget* shown);

#define QIRO_SCREENSHOT_CAT2(a, b) a##b
#define QIRO_SCREENSHOT_CAT(a, b) QIRO_SCREENSHOT_CAT2(a, b)
#define QIRO_SCREENSHOT(...)                                           \
    static const bool QIRO_SCREENSHOT_CAT(qiroScreenshot_, __LINE__) = \
        registerScreenshot(ScreenshotDemo{__VA_ARGS__})
