#pragma once
// Composed chat input as an ordered list of elements: faces, pictures, text,
// line breaks and blanks, in the order the user put them in.
#include <QString>
#include <QVector>

#include "Face.h"

class CMsgElement {
public:
    enum Kind { FaceKind = 0, ImageKind = 1, TextKind = 2, NewlineKind = 3, SpaceKind = 4 };

    // A newline element's text is "\r", a space element's one blank.
    explicit CMsgElement(int kind = TextKind);

    int type() const { return m_kind; }
    CFace face() const { return m_face; }
    QString imagePath() const { return m_imagePath; }
    QString text() const { return m_text; }

    bool isFace() const { return m_kind == FaceKind; }
    bool isImage() const { return m_kind == ImageKind; }
    bool isNewline() const { return m_kind == NewlineKind; }

private:
    friend class CMsgElementList;

    int m_kind;
    CFace m_face;
    QString m_imagePath;
    QString m_text;
};

class CMsgElementList {
public:
    void appendFace(const CFace& face);
    void appendImage(const QString& path);
    void appendText(const QString& text);
    void appendNewline();
    void appendSpace();

    bool hasFace() const { return hasKind(CMsgElement::FaceKind); }
    bool hasImage() const { return hasKind(CMsgElement::ImageKind); }
    bool hasNewline() const { return hasKind(CMsgElement::NewlineKind); }

    // Drops newline elements from the front until another kind leads.
    void trimLeadingNewlines();
    void clear() { m_elements.clear(); }

    int count() const { return m_elements.size(); }
    bool isEmpty() const { return m_elements.isEmpty(); }
    const CMsgElement& at(int i) const { return m_elements.at(i); }
    QVector<CMsgElement>::const_iterator begin() const { return m_elements.cbegin(); }
    QVector<CMsgElement>::const_iterator end() const { return m_elements.cend(); }

private:
    bool hasKind(int kind) const;

    QVector<CMsgElement> m_elements;
};
