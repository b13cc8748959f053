// Loaded into the installed program by the toolkit itself
// (QT_QPA_GENERIC_PLUGINS), so the program carries no test hook: says where
// the program runs from, and closes the login window once it is shown, which
// ends the program.
#include <QApplication>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class LoginWatch : public QObject {
public:
    LoginWatch() {
        std::printf("program: %s\n", QCoreApplication::applicationFilePath().toUtf8().constData());
        std::fflush(stdout);
        connect(&m_timer, &QTimer::timeout, this, &LoginWatch::look);
        m_timer.start(20);
    }

private:
    void look() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // By class name: the plugin links none of the program's code.
            if (window->isVisible() && window->inherits("CLoginWnd")) {
                std::printf("login window shown: %dx%d\n", window->width(), window->height());
                std::fflush(stdout);
                m_timer.stop();
                window->close();
                return;
            }
        }
    }

    QTimer m_timer;
};

}  // namespace

class LoginWatchPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "loginwatch.json")

public:
    // The application keeps what this returns and deletes it at its end.
    QObject* create(const QString&, const QString&) override { return new LoginWatch; }
};

#include "LoginWatch.moc"
