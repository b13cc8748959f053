#pragma once
// The tray icon's context menu: about, change password and quit, each turned
// into a signal of its own.
#include <QMenu>

class QAction;

class CQiroTrayIconMenu : public QMenu {
    Q_OBJECT
public:
    explicit CQiroTrayIconMenu(QWidget* parent = nullptr);

    QAction* aboutAction() const { return m_about; }
    QAction* modifyPsdAction() const { return m_modifyPsd; }
    QAction* quitAction() const { return m_quit; }

signals:
    void aboutMenuCliced();
    void modifyPsdMenuCliced();
    void quitMenuCliced();

private:
    QAction* m_about = nullptr;
    QAction* m_modifyPsd = nullptr;
    QAction* m_quit = nullptr;
};
