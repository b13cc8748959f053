#pragma once
// The one head registry of the process, on the UI bus: it asks the core for
// the head of a user, group or conversation, shows what is there at once,
// and puts each newer picture (event 37) into every widget of that id.
#include <functional>

#include <QImage>
#include <QString>

#include "HeadWidgetManager.h"
#include "Orvel/core/UIObservable.h"

class CGroup;
class CPhoto;
class CSession;
class CUser;

class CHeadWidgetManagerEx : public CHeadWidgetManager, public CUIObservable {
public:
    // Fills the photo with the id's picture and path (kind 0 user, 1 group,
    // 3 app; other kinds fill nothing).
    using HeadSource = std::function<void(const QString& id, int kind, CPhoto* photo)>;

    // The UI bus must exist first.
    CHeadWidgetManagerEx();
    ~CHeadWidgetManagerEx() override;

    static CHeadWidgetManagerEx* instance();

    // Replaces where pictures come from (tests); an empty function restores
    // the core's COrvel::loadHeadImage.
    void setHeadSource(HeadSource source);

    void loadHead(const QString& id, int kind, CPhoto* photo);
    void maskedHead(QImage& image, bool gray);
    // Shows the id's picture now and registers the widget for the id, after
    // taking it out of the ids it showed before.
    void setHead(CHeadWidget* widget, const QString& id, int kind);
    void setUserHead(CHeadWidget* widget, CUser* user);
    void setGroupHead(CHeadWidget* widget, CGroup* group);
    void setSessionHead(CHeadWidget* widget, CSession* session);

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

private:
    HeadSource m_source;
};
