#pragma once
// The face picker: a popup drawn from its background picture (panel, shadow
// and pointer) holding the choosable faces of the built-in package, 15 to a
// row, over a tab strip with the package's tab. It closes when a face is
// chosen, when it loses the focus and when the user clicks outside it.
#include <QPixmap>
#include <QVector>

#include "Face.h"
#include "UI/Core/Widget.h"

class CFaceWin : public CWidget {
    Q_OBJECT
public:
    // An empty backgroundPath takes the skin's picker picture.
    explicit CFaceWin(const QString& backgroundPath = QString(), QWidget* parent = nullptr);

    // The grid of cells for the faces not marked noChoice, in their order.
    QWidget* createFacePage(const QVector<CFace>& faces);
    // The face chosen last; a null face before the first choice.
    CFace selectedFace() const { return m_selected; }

signals:
    // A face was chosen; selectedFace() already returns it.
    void selectFace();

public slots:
    void onSelFace(CFace* face);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* createTabStrip();

    CFace m_selected;
    QPixmap m_background;
};
