#include "GbkForm.h"

#include "Pinyin.h"

#include <QString>

QByteArray gbkFormOf(QChar ch) {
    QByteArray form = toGbk(QString(ch));
    if (form.size() == 1 && form.at(0) == '?' && ch != QLatin1Char('?')) {
        return QByteArray();
    }
    return form;
}

int gbkAreaPositionCode(const QByteArray& form) {
    if (form.size() != 2) {
        return -1;
    }
    const int hi = uchar(form.at(0));
    const int lo = uchar(form.at(1));
    if (hi <= 160 || lo <= 160) {
        return -1;
    }
    return hi * 100 + lo - 16160;
}
