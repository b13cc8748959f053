#pragma once
// The chat bubble: a nine-slice frame of skin pictures around a content
// widget, painted in the colour of its side (0 left for received messages, 1
// right for the user's own), and the bubble's lower edge on its own carrying
// one line of white text (a map picture's address).
#include <QImage>

#include "UI/Core/BoxLayout.h"
#include "UI/Core/Skin.h"

class CLabel;

// "left", "right", or "" for any other side.
QString bubbleSideName(int side);

class CBubble : public CHBoxLayout, public CSkin {
    Q_OBJECT
public:
    explicit CBubble(int side, QWidget* parent = nullptr);

    // Puts the widget in the middle of the frame.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    int side() const { return m_side; }
    // A picture drawn over the bubble's whole area, under the slices (which
    // give it the bubble's outline); none when null.
    void setPicture(const QImage& picture);
    QImage picture() const { return m_picture; }

    void updateSkin() override;

signals:
    void clicked(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Starts at 2 so that the first side given always applies.
    int m_side = 2;
    QImage m_picture;
    QWidget* m_content = nullptr;
    CHBoxLayout* m_center = nullptr;
};

class CBubbleBottomLy : public CHBoxLayout, public CSkin {
    Q_OBJECT
public:
    explicit CBubbleBottomLy(int side, QWidget* parent = nullptr);

    CLabel* label() const { return m_label; }
    int side() const { return m_side; }

    void updateSkin() override;

private:
    int m_side;
    CLabel* m_label = nullptr;
};
