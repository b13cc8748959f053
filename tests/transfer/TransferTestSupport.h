#pragma once
// Helpers of the file-transfer tests: a test server whose file service the
// client reaches through a data manager of its own (resource server on
// 127.0.0.1, a ticket of the demo user), and an owner that records every
// report of a transfer.
#include <QTest>

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "FileServiceSupport.h"
#include "Orvel/transfer/QiroHttpTransfer.h"
#include "PeerTransfers.h"

class FileServiceFixture {
public:
    bool start() {
        if (!peer.start()) {
            return false;
        }
        data.reset(new CDataManager);
        CDataManager::setInstance(data.get());
        pointAtFileService(*data, peer);
        return true;
    }
    ~FileServiceFixture() { CDataManager::setInstance(nullptr); }

    QList<CPeerLine> requests(const QString& path, int from = 0) const {
        return httpRequests(peer, path, from);
    }

    CPeerServer peer;
    std::unique_ptr<CDataManager> data;
};

// Records the reports of transfers as texts, in arrival order, from any thread:
// "result:<id>:<w>x<h>", "progress:<id>:<percent>", "fileId:<id>:<file id>",
// "finished:<id>:<code>".
class OwnerLog : public IQiroHttpTransfer {
public:
    void onUploadResult(const UnicodeString& id, int width, int height) override {
        add(QStringLiteral("result:%1:%2x%3").arg(toQString(id)).arg(width).arg(height));
    }
    void onProgress(const UnicodeString& id, int percent) override {
        add(QStringLiteral("progress:%1:%2").arg(toQString(id)).arg(percent));
    }
    void onFileId(const UnicodeString& id, const UnicodeString& fileId) override {
        add(QStringLiteral("fileId:%1:%2").arg(toQString(id), toQString(fileId)));
    }
    void onFinished(const UnicodeString& id, int code) override {
        if (onEnd) {
            onEnd(id, code);
        }
        add(QStringLiteral("finished:%1:%2").arg(toQString(id)).arg(code));
    }
    void onHeldBack(const UnicodeString& id, bool held) override {
        add(QStringLiteral("held:%1:%2").arg(toQString(id)).arg(held ? 1 : 0));
    }

    QStringList events() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    // Events without the progress reports.
    QStringList milestones() const {
        QStringList out;
        for (const QString& event : events()) {
            if (!event.startsWith(QLatin1String("progress:"))) {
                out << event;
            }
        }
        return out;
    }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& event : events()) {
            n += event.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }
    bool waitForCount(const QString& prefix, int wanted, int timeoutMs = 60000) const {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            int n = 0;
            for (const QString& event : m_events) {
                n += event.startsWith(prefix) ? 1 : 0;
            }
            return n >= wanted;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }

    // Runs inside onFinished, before it is recorded.
    std::function<void(const UnicodeString&, int)> onEnd;

private:
    void add(const QString& event) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events << event;
        }
        m_changed.notify_all();
    }
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    QStringList m_events;
};

// Bytes that are not a picture, of a given size.
inline QByteArray plainBytes(int size, char seed = 'a') {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(seed + i % 23);
    }
    return bytes;
}
