#pragma once
// Placeholder until the frameless window base is built: a top-level window
// with its own modal loop.
#include <QWidget>

class CFrame : public QWidget {
    Q_OBJECT
public:
    explicit CFrame(QWidget* parent = nullptr);
    ~CFrame() override;

    // Shows the window and runs its own event loop until the window has closed.
    void exec();
    // Shows the window and brings it to the front.
    void showAndActive();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};
