#pragma once
// Taskbar attention for a window: the one seam between the frames and the
// platform, so tests can see when flashing starts and stops.
class QWidget;

class IWindowAlert {
public:
    virtual ~IWindowAlert() = default;
    // Draws attention to the window for count flashes periodMs apart.
    virtual void start(QWidget* window, int count, int periodMs) = 0;
    // Ends the attention state, when it is still set.
    virtual void stop(QWidget* window) = 0;
};

// The alert in use; never null.
IWindowAlert* windowAlert();
// Installs an alert (not owned); null brings back the platform's.
void setWindowAlert(IWindowAlert* alert);
