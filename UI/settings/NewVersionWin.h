#pragma once
// The new-version box the main window opens: filled from the update module's
// last answer when it is made. "忽略该版本" stores the version as the one to
// skip; "下次更新" only closes; "立即安装" never runs the installer: it shows
// the downloaded file in its folder and says to install it by hand.
#include "BaseNewVersionWin.h"

class CNewVersionWin : public CBaseNewVersionWin {
    Q_OBJECT
public:
    explicit CNewVersionWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QString installerPath() const { return m_installerPath; }
    QString newVersion() const { return m_newVersion; }

public slots:
    void onbtnIgnore() override;
    void onbtnNext() override;
    void onbtnUpdata() override;

private:
    QString m_installerPath;
    QString m_newVersion;
};
