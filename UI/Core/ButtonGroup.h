#pragma once
// A button group that reports the change from one selected id to the next.
// -9999 stands for "nothing selected yet".
#include <QButtonGroup>

class CButtonGroup : public QButtonGroup {
    Q_OBJECT
public:
    explicit CButtonGroup(QObject* parent = nullptr);

    int selId() const;
    void setSelId(int id);

signals:
    void selectChanged(int previous, int current);

public slots:
    // The first click only records its id; clicking the selected id again
    // reports nothing.
    void onButtonClicked(int id);
};
