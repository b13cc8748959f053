// File transfer throughput through the test server on loopback, each beside
// the same transfer by the curl command line in the same run:
//  - upload of a 200 MB file (registration and data request; curl gets the
//    digest for free, computed before its clock starts),
//  - download of a 200 MB file by id;
// the file digest of a 32 MiB file without carriage returns beside md5sum;
// the sampled digest of a 1 GiB sparse file beside the whole digest of 32 MiB
// (both hash 32 MiB), and of a 1 GiB file of written data, read from disk
// (the page cache dropped before each round: the whole cache where the system
// allows it, else the file's own pages) and from the cache. Every file lives
// in a temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "Orvel/core/Utility.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/transfer/Md5.h"
#include "Orvel/transfer/QiroHttpTransfer.h"
#include "PeerServer.h"
#include "tests/transfer/FileServiceSupport.h"

namespace {

const qint64 kTransferBytes = 200LL * 1000 * 1000;
const qint64 kDigestBytes = 32LL * 1024 * 1024;
const qint64 kSampledBytes = 1024LL * 1024 * 1024;

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Bytes without 0x0D, written in 1 MiB pieces.
bool writePatternFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < piece.size(); ++i) {
        piece[i] = char('a' + (i * 7) % 26);
    }
    for (qint64 written = 0; written < size;) {
        const qint64 take = qMin<qint64>(piece.size(), size - written);
        if (file.write(piece.constData(), take) != take) {
            return false;
        }
        written += take;
    }
    return true;
}

// Takes the file's pages out of memory, so the next read comes from the disk:
// the whole page cache when the system lets us (root with a writable /proc),
// else the pages of this file. The way it was done, for the label.
const char* dropPageCache(const QString& path) {
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (drop.open(QIODevice::WriteOnly) && drop.write("1\n") == 2) {
        return "whole page cache dropped";
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) {
        return "page cache kept";
    }
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped ? "the file's pages dropped" : "page cache kept";
}

// Makes the file new to the server: its first bytes (a digest sample) change.
void stamp(const QString& path, int serial) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) {
        file.write(QByteArray::number(serial).rightJustified(12, '0'));
    }
}

// stdout of a program run with an argument list; empty on failure.
QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

class Owner : public IQiroHttpTransfer {
public:
    void onFileId(const UnicodeString&, const UnicodeString& id) override { fileId = id; }
    UnicodeString fileId;
};

struct Environment {
    QTemporaryDir dir;
    CPeerServer peer;
    std::unique_ptr<CDataManager> data;
    QString ticket;
    QString mac;
    QString upload;
    QString downloadId;
    QString digestFile;
    QString sparseFile;
    QString dataFile;  // 1 GiB of written bytes, made by the first benchmark needing it
    int serial = 0;

    bool start() {
        if (!dir.isValid() || !peer.start()) {
            return false;
        }
        data.reset(new CDataManager);
        CDataManager::setInstance(data.get());
        ticket = pointAtFileService(*data, peer);
        mac = toQString(data->config.deviceInfo.mac);

        upload = dir.filePath(QStringLiteral("upload.bin"));
        digestFile = dir.filePath(QStringLiteral("digest.bin"));
        sparseFile = dir.filePath(QStringLiteral("sparse.bin"));
        if (!writePatternFile(upload, kTransferBytes) ||
            !writePatternFile(digestFile, kDigestBytes)) {
            return false;
        }
        QFile sparse(sparseFile);
        if (!sparse.open(QIODevice::WriteOnly) || !sparse.resize(kSampledBytes)) {
            return false;
        }
        sparse.close();
        // The download source: a copy of the upload file in the server's store.
        CQiroHttpTransfer transfer;
        Owner owner;
        if (transfer.upload(&owner, L"source", UnicodeString(), L"u1002", toUnicode(upload), 0) !=
            200) {
            return false;
        }
        downloadId = toQString(owner.fileId);
        return true;
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(peer.httpPort()).arg(path);
    }
    // Frees the disk the server used for an upload.
    void forget(const QString& fileId) { QFile::remove(peer.filePath(fileId)); }
};

Environment* g_env = nullptr;

void BM_UploadClient(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        stamp(g_env->upload, ++g_env->serial);
        CQiroHttpTransfer transfer;
        Owner owner;
        state.ResumeTiming();
        const int code = transfer.upload(&owner, L"bench", UnicodeString(), L"u1002",
                                         toUnicode(g_env->upload), 0);
        state.PauseTiming();
        if (code != 200) {
            state.SkipWithError("upload failed");
            break;
        }
        g_env->forget(toQString(owner.fileId));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTransferBytes);
    state.SetLabel("CQiroHttpTransfer::upload");
}

void BM_UploadCurl(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        stamp(g_env->upload, ++g_env->serial);
        const QString md5 = QString::fromStdString(CMd5::fileDigest(g_env->upload.toStdString()));
        const QString add = g_env->url(QStringLiteral("base/upload/add.do")) +
                            "?ticket=" + g_env->ticket + "&mac=" + g_env->mac + "&md5=" + md5 +
                            "&length=" + QString::number(kTransferBytes) +
                            "&fileName=upload.bin&fileType=bin&type=offline&targetId=u1002";
        state.ResumeTiming();
        const QJsonObject answer =
            QJsonDocument::fromJson(run(QStringLiteral("curl"), {"-s", add})).object();
        const QString id = answer.value("data").toObject().value("id").toString();
        const QByteArray posted =
            run(QStringLiteral("curl"),
                {"-s", "-H", "Expect:", "-F", "id=" + id, "-F", "mac=" + g_env->mac, "-F",
                 "start=0", "-F", "ticket=" + g_env->ticket, "-F",
                 "stream=@" + g_env->upload + ";type=application/octet-stream",
                 g_env->url(QStringLiteral("base/upload/breakpoint.do"))});
        state.PauseTiming();
        if (id.isEmpty() || !posted.contains("\"0000\"")) {
            state.SkipWithError("curl upload failed");
            break;
        }
        g_env->forget(id);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTransferBytes);
    state.SetLabel("baseline: curl command line");
}

void BM_DownloadClient(benchmark::State& state) {
    const QString target = g_env->dir.filePath(QStringLiteral("down-client.bin"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        CQiroHttpTransfer transfer;
        state.ResumeTiming();
        const int code = transfer.download(nullptr, L"bench", toUnicode(g_env->downloadId),
                                           toUnicode(target), 0);
        if (code != 200) {
            state.SkipWithError("download failed");
            break;
        }
    }
    QFile::remove(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * kTransferBytes);
    state.SetLabel("CQiroHttpTransfer::download");
}

void BM_DownloadCurl(benchmark::State& state) {
    const QString target = g_env->dir.filePath(QStringLiteral("down-curl.bin"));
    const QString url = g_env->url(QStringLiteral("base/download.do")) +
                        "?ticket=" + g_env->ticket + "&mac=" + g_env->mac +
                        "&id=" + g_env->downloadId;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        run(QStringLiteral("curl"), {"-s", "-o", target, url});
        if (QFileInfo(target).size() != kTransferBytes) {
            state.SkipWithError("curl download failed");
            break;
        }
    }
    QFile::remove(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * kTransferBytes);
    state.SetLabel("baseline: curl command line");
}

void BM_FileDigest32MiB(benchmark::State& state) {
    const std::string path = g_env->digestFile.toStdString();
    for (auto _ : state) {
        const std::string digest = CMd5::fileDigest(path);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDigestBytes);
    state.SetLabel("CMd5::fileDigest, whole file");
}

void BM_Md5sum32MiB(benchmark::State& state) {
    for (auto _ : state) {
        const QByteArray out = run(QStringLiteral("md5sum"), {g_env->digestFile});
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDigestBytes);
    state.SetLabel("baseline: md5sum");
}

void BM_FileDigestSampled1GiB(benchmark::State& state) {
    const std::string path = g_env->sparseFile.toStdString();
    for (auto _ : state) {
        const std::string digest = CMd5::fileDigest(path);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetLabel("CMd5::fileDigest, 32768 samples of a sparse 1 GiB file");
}

bool ensureDataFile() {
    if (g_env->dataFile.isEmpty()) {
        const QString path = g_env->dir.filePath(QStringLiteral("data.bin"));
        if (!writePatternFile(path, kSampledBytes)) {
            return false;
        }
        g_env->dataFile = path;
    }
    return true;
}

void BM_FileDigestSampled1GiBFromDisk(benchmark::State& state) {
    if (!ensureDataFile()) {
        state.SkipWithError("cannot write the 1 GiB file");
        return;
    }
    const std::string path = g_env->dataFile.toStdString();
    const char* how = "";
    for (auto _ : state) {
        state.PauseTiming();
        how = dropPageCache(g_env->dataFile);
        state.ResumeTiming();
        const std::string digest = CMd5::fileDigest(path);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetLabel(std::string("CMd5::fileDigest of a written 1 GiB file, ") + how);
}

void BM_FileDigestSampled1GiBCached(benchmark::State& state) {
    if (!ensureDataFile()) {
        state.SkipWithError("cannot write the 1 GiB file");
        return;
    }
    const std::string path = g_env->dataFile.toStdString();
    CMd5::fileDigest(path);  // brings the sampled pages in
    for (auto _ : state) {
        const std::string digest = CMd5::fileDigest(path);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetLabel("CMd5::fileDigest of a written 1 GiB file, from the page cache");
}

}  // namespace

BENCHMARK(BM_UploadClient)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadCurl)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadClient)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadCurl)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDigest32MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5sum32MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDigestSampled1GiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDigestSampled1GiBFromDisk)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDigestSampled1GiBCached)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropMessages);
    benchmark::Initialize(&argc, argv);
    auto environment = std::make_unique<Environment>();
    if (!environment->start()) {
        fprintf(stderr, "cannot set up the test server and the files\n");
        return 1;
    }
    g_env = environment.get();
    benchmark::RunSpecifiedBenchmarks();
    g_env = nullptr;
    CDataManager::setInstance(nullptr);
    // Removes the temporary folder with every file of the run.
    environment.reset();
    return 0;
}
