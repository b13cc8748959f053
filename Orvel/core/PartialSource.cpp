/*
 * Stores and reloads the small text file that describes where a partial download came from, and
 * parses the two inputs behind it, the URL and the Content-Range header. write() puts a fixed
 * first line and then one "key value" line for each known field; read() accepts only that first
 * line and needs an address. Both find the file through pathOf(), so the partial's path is the
 * only key.
 */
#include "PartialSource.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <cctype>

namespace {

const char kFirstLine[] = "qiro-partial 1";
// A source is a few short lines; a longer file is none of ours.
const qint64 kMaxSourceBytes = 4096;
// Header values kept: longer ones are no validator of ours.
const size_t kMaxValue = 512;

// Each value takes one line of the file, so a line break inside it would be read back as another
// key. With three values of 512 bytes and a 19-digit total the text is 1,602 bytes, well within
// kMaxSourceBytes.
bool isPlainValue(const std::string& value) {
    if (value.size() > kMaxValue) {
        return false;
    }
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

QString qPath(const std::string& path) {
    return QString::fromUtf8(path.data(), int(path.size()));
}

}  // namespace

// "/d/a.zip.qirotemp" gives "/d/.a.zip.qirotemp.src".
std::string CPartialSource::pathOf(const std::string& tempPath) {
    const QFileInfo info(qPath(tempPath));
    const QString hidden =
        info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".src"));
    return hidden.toUtf8().toStdString();
}

std::string CPartialSource::addressOf(const std::string& url) {
    QUrl parsed(QString::fromUtf8(url.data(), int(url.size())));
    if (!parsed.isValid()) {
        return url;
    }
    QUrlQuery query(parsed);
    // Every occurrence goes, and the other items stay: "id=7&ticket=x&mac=y" becomes "id=7".
    query.removeAllQueryItems(QStringLiteral("ticket"));
    query.removeAllQueryItems(QStringLiteral("mac"));
    parsed.setQuery(query);
    return parsed.toString(QUrl::FullyEncoded).toUtf8().toStdString();
}

// first and total may already be changed when this returns false: "bytes 100-50/200" leaves first
// at 100.
bool CPartialSource::parseContentRange(const std::string& value, qint64& first, qint64& total) {
    // "bytes 100-199/200", "bytes 100-199/*".
    const std::string unit = "bytes ";
    if (value.compare(0, unit.size(), unit) != 0) {
        return false;
    }
    size_t at = unit.size();
    const auto number = [&](qint64& out) {
        const size_t begin = at;
        out = 0;
        while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) {
            // 18 digits always fit a qint64; a 19th could overflow, so it is refused.
            if (at - begin >= 18) {
                return false;
            }
            out = out * 10 + (value[at] - '0');
            ++at;
        }
        return at > begin;
    };
    qint64 last = 0;
    // The order matters: each step moves at forward, and the bounds are checked before each
    // separator is read.
    if (!number(first) || at >= value.size() || value[at++] != '-' || !number(last) ||
        last < first || at >= value.size() || value[at++] != '/') {
        return false;
    }
    if (value.compare(at, std::string::npos, "*") == 0) {
        total = -1;
        return true;
    }
    // Positions count from 0, so 100-199 needs a total of at least 200; anything after the total
    // is refused.
    return number(total) && at == value.size() && total > last;
}

bool CPartialSource::read(const std::string& tempPath) {
    *this = CPartialSource();
    QFile file(qPath(pathOf(tempPath)));
    if (file.size() > kMaxSourceBytes || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> lines = file.read(kMaxSourceBytes).split('\n');
    if (lines.isEmpty() || lines.first() != kFirstLine) {
        return false;
    }
    bool hasAddress = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // Only the first space separates, so a date in "modified" keeps its own spaces.
        const int space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const std::string value = space < 0 ? std::string() : line.mid(space + 1).toStdString();
        if (key == "address") {
            address = value;
            hasAddress = !value.empty();
        } else if (key == "etag") {
            etag = value;
        } else if (key == "modified") {
            modified = value;
        } else if (key == "total") {
            bool ok = false;
            total = QByteArray::fromStdString(value).toLongLong(&ok);
            // A bad total counts as not told and does not spoil the rest of the source.
            if (!ok || total < 0) {
                total = -1;
            }
        }
    }
    return hasAddress;
}

bool CPartialSource::write(const std::string& tempPath) const {
    if (!isPlainValue(address) || !isPlainValue(etag) || !isPlainValue(modified)) {
        // The source of an earlier write must not stay behind and describe this partial.
        remove(tempPath);
        return false;
    }
    QByteArray text(kFirstLine);
    text += "\naddress " + QByteArray::fromStdString(address);
    if (!etag.empty()) {
        text += "\netag " + QByteArray::fromStdString(etag);
    }
    if (!modified.empty()) {
        text += "\nmodified " + QByteArray::fromStdString(modified);
    }
    // A total of 0 is a known size and is written; only -1 is left out.
    if (total >= 0) {
        text += "\ntotal " + QByteArray::number(total);
    }
    text += '\n';
    QFile file(qPath(pathOf(tempPath)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        // Closed first, since Windows does not delete a file that is still open.
        file.close();
        remove(tempPath);
        return false;
    }
    return true;
}

void CPartialSource::remove(const std::string& tempPath) {
    QFile::remove(qPath(pathOf(tempPath)));
}
