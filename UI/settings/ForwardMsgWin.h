#pragma once
// Temporary stand-in until the forward window is built: it offers no targets,
// so running it always ends not accepted.
#include "Orvel/data/Session.h"
#include "UI/Core/Frame.h"

class CForwardMsgWin : public CFrame {
    Q_OBJECT
public:
    explicit CForwardMsgWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    bool isAccepted() const { return m_accepted; }
    // A copy of the chosen conversation (id and conversation type).
    CSession targetSession() const;

    int exec() override;

private:
    bool m_accepted = false;
    CSession m_target;
};
