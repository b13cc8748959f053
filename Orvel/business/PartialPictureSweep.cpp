/*
 * Deletes leftover partial downloads from a list of folders on a worker thread. Callers leave a
 * job in a single slot and start the worker; run takes the job out, and sweepFolders lists each
 * folder and hands the matching files to removeUnlessInUse. The slot, the generation and the busy
 * flag share one lock, which is not held during a removal, so queuing a job does not wait for the
 * disk.
 */
#include "PartialPictureSweep.h"

#include <QDir>
#include <QStringList>

#include <atomic>
#include <utility>

#include "FileComponent.h"
#include "HttpClient.h"
#include "QiroHttpTransferMamager.h"
#include "Utility.h"

namespace {
std::atomic<void (*)(const UnicodeString&)> g_removalHook{nullptr};
}

CPartialPictureSweep::CPartialPictureSweep(std::vector<CQiroHttpTransferMamager*> transfers)
    : m_transfers(std::move(transfers)) {
    setMaxThreads(1);
}

CPartialPictureSweep::~CPartialPictureSweep() {
    // The worker uses this object's members, so it must end before they are destroyed.
    stopForGood();
}

void CPartialPictureSweep::setRemovalHookForTests(void (*hook)(const UnicodeString&)) {
    g_removalHook = hook;
}

void CPartialPictureSweep::sweep(std::vector<UnicodeString> folders, bool all) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A job still in the slot is replaced, not merged: its folders are swept only if the new
        // job names them too.
        m_queued = Job{std::move(folders), all};
        ++m_generation;
        m_busy = true;
    }
    start();
}

bool CPartialPictureSweep::waitIdle(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_idle.wait_for(guard, wait, [this] { return !m_busy; });
}

void CPartialPictureSweep::finish(std::chrono::milliseconds wait) {
    waitIdle(wait);
    stopForGood();
}

void CPartialPictureSweep::run() {
    while (!isStopping()) {
        Job job;
        unsigned long long generation = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The flag falls under the same lock that sweep raises it under, so a job queued at
            // this moment is either taken here or raises the flag again afterwards.
            if (!m_queued) {
                m_busy = false;
                m_idle.notify_all();
                return;
            }
            job = std::move(*m_queued);
            m_queued.reset();
            generation = m_generation;
        }
        sweepFolders(job, generation);
    }
}

bool CPartialPictureSweep::givesWay(unsigned long long generation) {
    if (isStopping()) {
        return true;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    return m_generation != generation;
}

void CPartialPictureSweep::sweepFolders(const Job& job, unsigned long long generation) {
    // The temporary path of an empty name is the bare suffix; cutting its length from
    // "a.png.qirotemp" gives back the target "a.png".
    const UnicodeString suffix = CHttpClient::temporaryPathOf(UnicodeString());
    const QStringList filter{QStringLiteral("*") + toQString(suffix)};
    for (const UnicodeString& folder : job.folders) {
        if (folder.empty()) {
            continue;
        }
        const QStringList names =
            QDir(toQString(folder)).entryList(filter, QDir::Files | QDir::Hidden, QDir::NoSort);
        for (const QString& name : names) {
            if (givesWay(generation)) {
                return;
            }
            const UnicodeString partial = fileInFolder(folder, toUnicode(name));
            if (!partial.empty()) {
                removeUnlessInUse(partial, partial.substr(0, partial.size() - suffix.size()),
                                  job.all);
            }
        }
    }
}

void CPartialPictureSweep::removeUnlessInUse(const UnicodeString& partial,
                                             const UnicodeString& target, bool all) {
    // Every transfer's claim is held over the removal: a download to the
    // target queued meanwhile, of this login or a later one, starts after it.
    std::vector<CQiroHttpTransferMamager*> claimed;
    bool free = true;
    if (!all) {
        for (CQiroHttpTransferMamager* transfers : m_transfers) {
            if (!transfers->claimPath(target)) {
                free = false;
                break;
            }
            claimed.push_back(transfers);
        }
    }
    // With all set nothing was claimed, and the file goes without asking the transfers.
    if (free) {
        if (void (*hook)(const UnicodeString&) = g_removalHook.load()) {
            hook(partial);
        }
        CHttpClient::removePartial(target);
    }
    // After a refused claim this still gives back the ones taken before it; the refusing transfer
    // is not in the list.
    for (CQiroHttpTransferMamager* transfers : claimed) {
        transfers->releasePath(target);
    }
}
