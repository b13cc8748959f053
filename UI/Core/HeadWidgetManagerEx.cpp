#include "HeadWidgetManagerEx.h"

#include "HeadButton.h"
#include "Orvel/Orvel.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "Orvel/data/User.h"
#include "ImageLoader.h"

CHeadWidgetManagerEx::CHeadWidgetManagerEx() : CHeadWidgetManager(), CUIObservable(true) {}

CHeadWidgetManagerEx::~CHeadWidgetManagerEx() = default;

CHeadWidgetManagerEx* CHeadWidgetManagerEx::instance() {
    return dynamic_cast<CHeadWidgetManagerEx*>(CHeadWidgetManager::instance());
}

void CHeadWidgetManagerEx::setHeadSource(HeadSource source) {
    m_source = std::move(source);
}

void CHeadWidgetManagerEx::loadHead(const QString& id, int kind, CPhoto* photo) {
    if (!photo) {
        return;
    }
    if (m_source) {
        m_source(id, kind, photo);
        return;
    }
    orvel()->loadHeadImage(toUnicode(id), kind, *photo);
}

void CHeadWidgetManagerEx::maskedHead(QImage& image, bool gray) {
    image = CImageLoader().maskImage(image, maskPath(), gray);
}

void CHeadWidgetManagerEx::setHead(CHeadWidget* widget, const QString& id, int kind) {
    if (!widget) {
        return;
    }
    // A re-used widget leaves its earlier ids, so their pictures and the id
    // its clicks report never come back.
    const QStringList earlier = idsOf(widget);
    removeHead(widget);
    if (earlier.contains(widget->headId())) {
        widget->setHeadId(QString());
    }
    CPhoto photo;
    loadHead(id, kind, &photo);
    QImage image = photo.image;
    maskedHead(image, widget->isGray());
    // A later grey or colour switch draws the picture again: round as well.
    widget->setMaskPath(maskPath());
    widget->setHeadImage(image, toQString(photo.path));
    // A later change to grey (or back) cuts the same small picture round
    // again, without reading its file.
    widget->setMaskPath(maskPath());
    widget->rememberPicture(photo.image);
    addHead(widget, id, id);
}

void CHeadWidgetManagerEx::setUserHead(CHeadWidget* widget, CUser* user) {
    if (user) {
        setHead(widget, toQString(user->id), 0);
    }
}

void CHeadWidgetManagerEx::setGroupHead(CHeadWidget* widget, CGroup* group) {
    if (group) {
        setHead(widget, toQString(group->id), 1);
    }
}

void CHeadWidgetManagerEx::setSessionHead(CHeadWidget* widget, CSession* session) {
    if (session) {
        setHead(widget, toQString(session->id), session->belong);
    }
}

void CHeadWidgetManagerEx::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                                  UnicodeString text2, CDataBase* data) {
    (void)text2;
    if (type != NT_HEAD_IMAGE_READY || status != NS_SUCCESS || !data) {
        return;
    }
    auto* photo = dynamic_cast<CPhoto*>(data);
    if (photo) {
        setHeadPhoto(toQString(text1), photo->image, toQString(photo->path));
    }
}
