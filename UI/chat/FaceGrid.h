#pragma once
// One cell of the face picker: the face's picture in 30 x 30 px, a hover
// picture behind it, and for an animated face its still frame that plays
// while the mouse is over the cell. A release of any mouse button on the
// picture chooses the face.
#include "Face.h"
#include "UI/Core/BoxLayout.h"

class CGifControl;
class CLabel;

class CFaceGrid : public CHBoxLayout {
    Q_OBJECT
public:
    // file: the face's picture; frame: the frame of an animated picture that
    // stands still in the cell (1 is the first).
    CFaceGrid(const QString& file, int frame, QWidget* parent = nullptr);

    // The cell's own copy of its face.
    CFace& face() { return m_face; }
    bool isGif() const { return m_isGif; }
    CLabel* label() const { return m_label; }
    CGifControl* gif() const { return m_gif; }

signals:
    void selFace(CFace* face);

public slots:
    void onSel(int button);

protected:
    bool event(QEvent* event) override;

private:
    bool m_isGif = false;
    CLabel* m_label = nullptr;
    CFace m_face;
    CGifControl* m_gif = nullptr;
};
