#pragma once
// A file in a white bubble: name (elided, whole in the tool tip), size,
// transfer state, the type's icon and a progress bar while a transfer runs.
#include "SessionRichItem.h"

class CProgressBar;

class CSessionFileItem : public CSessionRichItem {
    Q_OBJECT
public:
    explicit CSessionFileItem(int side, QWidget* parent = nullptr);

    void setFile(const QString& path);
    QString filePath() const { return m_path; }
    void setFileIcon(const QString& path);
    void setSizeText(const QString& text);
    // toolTip: the whole of what the state says (empty: none).
    void setStateText(const QString& text, const QString& toolTip = QString());
    // Below 0 nothing; 0 to 99 shows the bar at that value; 100 or more
    // completes and hides a showing bar.
    void setProgress(int percent);
    void setProgressVisible(bool on);

    CLabel* fileNameLabel();
    CLabel* sizeLabel();
    CLabel* stateLabel();
    CLabel* iconLabel();
    CProgressBar* progressBar();

protected:
    void buildContent() override;
    QList<QWidget*> contentWidgets() override;
    QSize measuredContentSize() const override { return QSize(200, 70); }
    void contentReleased() override;

private:
    void showFileName();

    QString m_path;
    QString m_iconPath;
    QString m_sizeText;
    QString m_stateText;
    QString m_stateTip;
    int m_progress = 0;
    bool m_progressVisible = false;
    CLabel* m_name = nullptr;
    CLabel* m_size = nullptr;
    CLabel* m_state = nullptr;
    CLabel* m_icon = nullptr;
    CProgressBar* m_bar = nullptr;
};
