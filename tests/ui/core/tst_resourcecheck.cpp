// Every resource path the window code names must be in the compiled bundle:
// literals starting with ":/" and skin-relative paths joined to the skin
// folder ("://Image" by default). Found by scanning the sources, so a picture
// named in code but never drawn fails here rather than showing a blank.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QSet>
#include <QTest>

namespace {

// Fewer paths than this means the scan itself broke. Raise it when code
// names more pictures.
const int kPathFloor = 30;

// Folders below the skin folder; a literal starting with one of them is a
// skin-relative path wherever it appears.
const QStringList kSkinFolders = {
    "public",      "heads",        "QiroMainWnd",        "loginWnd",      "sessionWin",
    "SessionView", "setting",      "MsgHistoryWin",      "ExpressionBox", "AddressBox",
    "GrabPicture", "PhotoViewWin", "PersonalSettingsWin"};

// Calls that give the skin folder: a "/..." literal on the same line is
// joined to it.
const QStringList kSkinFolderCalls = {"skinPath(", "uiSkinFolder(", "imagePath("};

const QString kDefaultSkin = "://Image";

struct Literal {
    QString text;
    int line;
};

// The string literals of a C++ source, outside comments and character
// literals. Escapes are kept as written; paths never hold any.
QList<Literal> stringLiterals(const QString& source) {
    QList<Literal> literals;
    int line = 1;
    const int n = source.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            while (i < n && source[i] != '\n') {
                ++i;
            }
            --i;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(source[i] == '*' && source[i + 1] == '/')) {
                line += source[i] == '\n';
                ++i;
            }
            ++i;
        } else if (c == 'R' && i + 1 < n && source[i + 1] == '"') {
            // Raw string R"delim( … )delim"
            const int open = source.indexOf('(', i + 2);
            const QString close = ")" + source.mid(i + 2, open - i - 2) + "\"";
            const int end = source.indexOf(close, open);
            literals.append({source.mid(open + 1, end - open - 1), line});
            line += source.midRef(i, end - i).count('\n');
            i = end + close.size() - 1;
        } else if (c == '"' || c == '\'') {
            QString text;
            int j = i + 1;
            while (j < n && source[j] != c) {
                if (source[j] == '\\' && j + 1 < n) {
                    text += source[j++];
                }
                text += source[j++];
            }
            if (c == '"') {
                literals.append({text, line});
            }
            i = j;
        }
    }
    return literals;
}

bool isSkinRelative(const QString& literal, const QString& lineText) {
    if (!literal.startsWith('/') || literal.startsWith("//") || literal.size() < 2) {
        return false;
    }
    const QString first = literal.mid(1).section('/', 0, 0);
    if (kSkinFolders.contains(first) && literal.indexOf('/', 1) > 0) {
        return true;
    }
    for (const QString& call : kSkinFolderCalls) {
        if (lineText.contains(call)) {
            return true;
        }
    }
    return false;
}

// The path to open in the bundle; a text with a placeholder stands for its folder.
QString bundlePath(QString path) {
    const int hole = path.indexOf(QRegularExpression("%\\d|\\$\\{"));
    if (hole >= 0) {
        path = path.left(path.lastIndexOf('/', hole) + 1);
    }
    return path;
}

QString checkPath(const QString& path) {
    if (path.endsWith('/') || QFileInfo(path).isDir()) {
        QString folder = path;
        while (folder.endsWith('/') && folder.size() > 3) {
            folder.chop(1);
        }
        return QFileInfo(folder).isDir() ? QString() : "no such folder";
    }
    static const QStringList pictures = {"png", "jpg", "jpeg", "gif", "bmp", "ico"};
    if (pictures.contains(QFileInfo(path).suffix().toLower())) {
        QImageReader reader(path);
        const QImage image = reader.read();
        return image.isNull() ? reader.errorString() : QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return file.errorString();
    }
    return QString();
}

}  // namespace

class TestResourceCheck : public QObject {
    Q_OBJECT
private slots:
    void scannerFindsLiterals();
    void everyNamedResourceIsInTheBundle();
    void animationsAndIconDecode();
};

void TestResourceCheck::scannerFindsLiterals() {
    const QString source =
        "// \"://commented/out.png\"\n"
        "/* \"://also/out.png\" */ auto a = QStringLiteral(\"://Image/x.png\");\n"
        "char q = '\"'; auto b = skinPath() + \"/any/y.png\"; auto c = R\"(:/raw.txt)\";\n"
        "auto d = \"esc\\\"aped\"; auto e = \"/heads/z.png\"; auto f = \"/usr/share\";\n";
    const QList<Literal> literals = stringLiterals(source);
    QStringList texts;
    for (const Literal& l : literals) {
        texts << l.text + "@" + QString::number(l.line);
    }
    QCOMPARE(texts, (QStringList{"://Image/x.png@2", "/any/y.png@3", ":/raw.txt@3", "esc\\\"aped@4",
                                 "/heads/z.png@4", "/usr/share@4"}));
    QVERIFY(isSkinRelative("/any/y.png", "auto b = skinPath() + \"/any/y.png\";"));
    QVERIFY(isSkinRelative("/heads/z.png", "auto e = \"/heads/z.png\";"));
    QVERIFY(!isSkinRelative("/usr/share", "auto f = \"/usr/share\";"));
    QCOMPARE(bundlePath("://face/default/%1.gif"), QString("://face/default/"));
}

void TestResourceCheck::everyNamedResourceIsInTheBundle() {
    // path → the first place that names it
    QMap<QString, QString> paths;
    for (const QString& folder : {QStringLiteral("UI"), QStringLiteral("main")}) {
        QDirIterator it(QStringLiteral(QIRO_SOURCE_DIR) + "/" + folder, {"*.cpp", "*.h"},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile in(file);
            QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(file));
            const QString source = QString::fromUtf8(in.readAll());
            const QStringList lines = source.split('\n');
            for (const Literal& literal : stringLiterals(source)) {
                QString path;
                if (literal.text.startsWith(":/")) {
                    path = literal.text;
                } else if (isSkinRelative(literal.text, lines.value(literal.line - 1))) {
                    path = kDefaultSkin + literal.text;
                } else {
                    continue;
                }
                const QString place =
                    QFileInfo(file).fileName() + ":" + QString::number(literal.line);
                if (!paths.contains(path)) {
                    paths.insert(path, place);
                }
            }
        }
    }

    QStringList missing;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        const QString problem = checkPath(bundlePath(it.key()));
        if (!problem.isEmpty()) {
            missing << it.key() + " (" + it.value() + "): " + problem;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable("\n" + missing.join('\n')));
    QVERIFY2(paths.size() >= kPathFloor,
             qPrintable(QString("only %1 resource paths found: %2")
                            .arg(paths.size())
                            .arg(QStringList(paths.keys()).join(", "))));
    qInfo("%d resource paths checked", int(paths.size()));
}

// The script writes these two formats itself; a broken encoder shows up as a
// still picture or an empty window icon rather than as a missing file.
void TestResourceCheck::animationsAndIconDecode() {
    QImageReader gif("://Image/public/gif/loading.gif");
    QVERIFY2(gif.canRead(), qPrintable(gif.errorString()));
    QVERIFY(gif.supportsAnimation());
    int frames = 0;
    while (!gif.read().isNull()) {
        ++frames;
    }
    QVERIFY2(frames > 1, qPrintable(QString::number(frames)));
    QImageReader icon("://Image/public/logo_desk.ico");
    QVERIFY2(!icon.read().isNull(), qPrintable(icon.errorString()));
}

QTEST_MAIN(TestResourceCheck)
#include "tst_resourcecheck.moc"
